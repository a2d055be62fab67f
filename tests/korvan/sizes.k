function sizes(A)
% The size queries of a matrix argument.
sz = size(A)
[m, n] = size(A)
rows = size(A, 1), cols = size(A, 2)
len = length(A)
count = numel(A)
none = isempty(A)
same_shape = ones(size(A))
