function [r, f, c, x] = rounds(v)
  r = round(v);
  f = floor(v);
  c = ceil(v);
  x = fix(v);
