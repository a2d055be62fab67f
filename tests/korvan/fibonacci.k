function f = fibonacci(n)
% Fibonacci numbers by naive recursion, checked against a loop.
f = zeros(1, n);
for k = 1:n
  f(k) = fib(k);
end
if ~all(f == fib_loop(n))
  error('the two methods disagree');
end

function r = fib(k)
if k <= 2
  r = 1;
else
  r = fib(k - 1) + fib(k - 2);
end

function v = fib_loop(n)
v = ones(1, n);
for k = 3:n
  v(k) = v(k-1) + v(k-2);
end
