function names_rule
% A name followed by parentheses is a call until the function has assigned
% it; a variable hides a built-in or a constant of the same name.
a = max([3 9 4])
max = [10 20 30];
b = max(2)
c = imag_unit
for i = 1:3
end
d = i
pi = 3;
area = pi * 2 ^ 2

function u = imag_unit
% Here i is never assigned: it is the imaginary unit.
u = 2 * i;
