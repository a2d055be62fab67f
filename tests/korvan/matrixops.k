function matrixops
% Matrix products, divisions, powers and transposes.
A = [4 1; 2 3];
b = [6; 8];
x = A \ b
r = [6 8] / [4 2; 1 3]
check = A * x - b
P = A * A
F = [1 1; 1 0] ^ 10
S = A ^ 2 - P
I = A ^ 0
d = 2 \ [4 6 8]
t = A'
inner = [1 2 3] * [4; 5; 6]
outer = [1; 2] * [3 4 5]
half = A / 2
empty_inner = zeros(1, 0) * zeros(0, 1)
