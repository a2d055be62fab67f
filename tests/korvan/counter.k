function n = counter(step)
% A persistent count that survives from call to call of the module.
persistent count
if isempty(count)
  count = 0;
  disp('starting the count');
end
if nargin < 1
  step = 1;
end
count = count + step;
n = count;
