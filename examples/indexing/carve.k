function M = carve(n)
  row = 1:n;
  M = [row; row * 10; row * 100];
  M = [M, [7; 8; 9]];
  M(2, :) = [];
  M(:, [1 3]) = [];
