function [total, count, avg] = nargs(a, b, c)
% Defaults for the arguments not passed, and results computed only when
% they are asked for.
if nargin < 3, c = 0; end
if nargin < 2, b = 0; end
if nargin < 1, a = 0; end
fprintf('nargin %d, nargout %d\n', nargin, nargout);
values = [a b c];
total = sum(values);
if nargout >= 2
  count = sum(values ~= 0);
end
if nargout >= 3
  avg = total / numel(values);
end
[~, rest] = pair(total);
fprintf('the second result of pair: %d\n', rest);

function [p, q] = pair(x)
p = x;
q = 100 - x;
