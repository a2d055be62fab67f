function c = cplx(n)
  z = 1;
  for k = 1:n
    z = z * (1 + 1i);
  end
  c = z;
  w = [1+2i, 3-4i]
  m = w'
  a = abs(w)
  e = exp(1i*pi)
  s = sqrt(-4 + 0i)
