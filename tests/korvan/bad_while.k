function n = bad_while(x)
% A loop whose end is missing: the function ends first.
  n = 0;
  while x > 1
    x = x / 2;
    n = n + 1;
