function subscripts
% Shapes of fetches and stores by vectors, ranges, colons and masks.
r = [10 20 30 40];
c = r';
A = [1 2 3; 4 5 6; 7 8 9];
r_by_col = r([1; 3])
c_by_row = c([1 3])
A_by_row = A([1 5 9])
A_by_col = A([1; 5])
A_by_mat = A([1 2; 3 4])
swapped = A(:, [3 1])
block = A([1 3], 2:3)
everything = A(:)'
mask = A > 5;
big = A(mask)'
A(mask) = -1
A(2, :) = [7 7 7]
A(:, 1) = 0
A([1 3], [1 3]) = [9 8; 7 6]
r(:) = 5
c(2:3) = [0; 0]
