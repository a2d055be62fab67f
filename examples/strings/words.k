function [up, low, at, same] = words(s, w)
  up = upper(s);
  low = lower(s);
  at = findstr(low, lower(w));
  same = strcmp(up, upper(w));
