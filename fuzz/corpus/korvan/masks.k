function [count, where] = masks(x, limit)
% Logical masks: select, count, clip and locate the elements above a limit.
big = x > limit
count = sum(big(:));
picked = x(big)'
clipped = x;
clipped(big) = limit
[r, c] = find(big);
where = [r, c];
if any(big(:))
  fprintf('first at row %d, column %d\n', r(1), c(1));
end
fprintf('all above zero: %d, none above the limit: %d\n', all(x(:) > 0), ~any(big(:)));
