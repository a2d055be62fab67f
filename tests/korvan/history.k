function h = history(x)
% Keeps every value it was given in a persistent row, and counts the calls
% of a local function in that function's own persistent variable.
persistent values
values(end + 1) = x;
h = values;
first = tick;
second = tick();
fprintf('ticks %d and %d\n', first, second);

function n = tick
persistent calls
if isempty(calls)
  calls = 0;
end
calls = calls + 1;
n = calls;
