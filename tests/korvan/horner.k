function [y, dy] = horner(c, x)
% The polynomial with coefficients c (highest power first) at the points x,
% by Horner's rule, and its derivative.
y = zeros(size(x));
dy = zeros(size(x));
for k = 1:numel(c)
  dy = dy .* x + y;
  y = y .* x + c(k);
end
