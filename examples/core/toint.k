function [n, w] = toint(x, k)
  n = x;
  w = k;
