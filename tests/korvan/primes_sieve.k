function p = primes_sieve(n)
% The primes up to n by the sieve of Eratosthenes, on a logical mask.
is_p = logical(ones(1, n));
is_p(1) = false;
k = 2;
while k * k <= n
  if is_p(k)
    is_p(k*k:k:n) = false;
  end
  k = k + 1;
end
p = find(is_p);
count = numel(p)
