function [m, s] = stats(x, w)
% Weighted mean and (population) standard deviation of the elements of x.
if nargin < 2
  w = ones(size(x));
end
if numel(w) ~= numel(x)
  error('stats: %d weights for %d values', numel(w), numel(x));
end
total = sum(w(:));
m = sum(x(:) .* w(:)) / total;
if nargout > 1
  d = x(:) - m;
  s = sqrt(sum(w(:) .* d .^ 2) / total);
end
