function [a, b] = unassigned(x)
% Results that only some paths assign.
a = x;
if x > 0
  b = half(x);
end

function h = half(x)
if x > 10
  h = x / 2;
end
