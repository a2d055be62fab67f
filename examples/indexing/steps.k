function [y, z] = steps(a, b, n)
  h = (b - a) / (n - 1);
  r = a:h:b;
  for k = 1:length(r)
    y(k) = round(r(k) * 10) / 10;
  end
  z = round(r);
