function [v, where] = clip(v, limit)
  big = v > limit;
  where = find(big);
  v(big) = limit;
  v(:, end + 1) = 0;
