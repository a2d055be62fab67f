function s = wave(n)
  % Whole-array expressions over n elements.
  x = (1:n) / n;
  y = 0.5 .* x .* x - 2 .* x + 1;
  z = sqrt(y .* y + 1) .* (x > 0.25);
  s = sum(z);
  fprintf('%.17g\n', s);
