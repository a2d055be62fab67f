function c = sieve(n)
  % The primes up to n: a sieve over a logical vector.
  p = ones(1, n) > 0;
  p(1) = false;
  for i = 2:floor(sqrt(n))
    if p(i)
      for j = i * i:i:n
        p(j) = false;
      end
    end
  end
  c = sum(p);
  fprintf('%d\n', c);
