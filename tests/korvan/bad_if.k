function r = bad_if(x)
% An if that is never closed.
  r = 0;
  if x > 0
    r = 1;
