function s = joins(n)
  % A matrix built by joins, then thinned by deletions.
  M = zeros(0, 8);
  for k = 1:n
    M = [M; k, k + 1, k * 2, k - 1, mod(k, 5), k / 2, 1, 2];
  end
  M(:, [2 4 6]) = [];
  M(1:2:end, :) = [];
  s = sum(sum(M));
  fprintf('%.17g\n', s);
