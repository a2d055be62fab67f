function [G, d] = gram(A)
  T = A.';
  G = T * A;
  d = abs(A - T);
