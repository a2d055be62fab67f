function M = matrix_build(n)
% Builds a matrix from blocks, then trims it by deleting rows, columns and
% elements.
top = [1:n; n:-1:1]
side = [zeros(2, 1), top, ones(2, 1)]
M = [side; 10 * side(1, :)]
M(2, :) = []
M(:, [1 end]) = []
v = M(:)';
v(v > 5) = []
first = [M(1, :), []]
again = [[]; M(1, :)]
w = 10:10:50;
w([4 2]) = []
B = [1 2; 3 4];
B(2) = []
