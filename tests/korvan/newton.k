function [r, steps] = newton(a, tol)
% The square root of a by Newton's iteration, to a relative tolerance.
if nargin < 2
  tol = 1e-12;
end
if a < 0
  error('newton: negative argument %g', a);
end
r = a;
steps = 0;
if a == 0
  return
end
while abs(r * r - a) > tol * a
  r = (r + a / r) / 2;
  steps = steps + 1;
  fprintf('%2d: %.15f\n', steps, r);
end
