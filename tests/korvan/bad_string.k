function s = bad_string(n)
% A string that is not closed.
s = sprintf('%d items, n);
