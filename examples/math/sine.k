function y = sine(x)
  y = sin(x);
