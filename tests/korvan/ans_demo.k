function ans_demo
% Expression statements assign ans and show it; a bare variable shows
% itself and leaves ans alone.
3 + 4
ans * 2
x = 5;
x
ans
twice(x)
y = ans + 1
show(y)
twice(1);
z = ans
pi
'text'
[1 2] == [1 3]

function r = twice(v)
r = 2 * v;

function show(v)
fprintf('show: %d\n', v);
