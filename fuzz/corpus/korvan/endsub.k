function endsub(v)
% The keyword end inside subscripts: the last index of its dimension.
last = v(end)
before = v(end - 1)
tail = v(2:end)
rev = v(end:-1:1)
n = v(end')
A = reshape(1:12, 3, 4);
corner = A(end, end)
lastrow = A(end, :)
prevcol = A(:, end - 1)'
inner = A(2:end, 2:end-1)
A(end + 1, :) = 0
