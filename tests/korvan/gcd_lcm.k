function [g, l] = gcd_lcm(a, b)
% Greatest common divisor by Euclid's recursion; least common multiple.
g = euclid(abs(a), abs(b));
l = abs(a * b) / g;

function g = euclid(a, b)
if b == 0
  g = a;
  return
end
g = euclid(b, mod(a, b));
