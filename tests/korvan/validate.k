function y = validate(x, lo, hi)
% Scales values into [0, 1] after checking them against a range; the
% checks end the call with error() and a formatted message.
if nargin < 3
  hi = 10;
end
if nargin < 2
  lo = 0;
end
if isempty(x)
  error('validate: no values given');
end
bad = find(x < lo | x > hi);
if ~isempty(bad)
  error('validate: %d of %d values outside [%g, %g], first x(%d) = %g', numel(bad), numel(x), lo, hi, bad(1), x(bad(1)));
end
y = (x - lo) / (hi - lo);
