function r = bad_struct(x)
% Structures are not in the subset.
p = x;
r = p.value + 1;
