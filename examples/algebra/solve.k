function x = solve(A, b)
  x = A \ b;
  r = A * x - b;
  fprintf('residual norm %g\n', sqrt(sum(r .^ 2)));
