function s = grow(n)
  % A vector grown by one element per pass.
  y = [];
  for k = 1:n
    y(end + 1) = mod(k * 7, 13) + 0.5;
  end
  s = sum(y);
  fprintf('%.17g\n', s);
