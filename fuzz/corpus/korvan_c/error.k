function y = t5(x)
  y = [1 2 3;
  z = (x + 1));
