function s = trig(n)
  % A scalar loop with transcendental functions.
  s = 0;
  for k = 1:n
    s = s + sin(k * 0.001) * cos(k * 0.002);
  end
  fprintf('%.17g\n', s);
