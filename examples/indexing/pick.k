function x = pick(v, k)
  x = v(k);
