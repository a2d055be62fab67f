function s = series(n)
% Partial sums of the Leibniz series for pi, in a loop over scalars.
s = 0;
sgn = 1;
for k = 0:n-1
  s = s + sgn / (2 * k + 1);
  sgn = -sgn;
end
s = 4 * s;
fprintf('%.15f after %d terms, off by %.3e\n', s, n, abs(s - pi));
