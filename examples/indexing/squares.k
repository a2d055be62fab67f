function v = squares(n)
  v = [];
  for k = 1:n
    v(k) = k^2;
  end
