function caller(x)
% Calls functions of other files in this folder: directly, with several
% results, through feval with a name held in a variable, and as statements.
[y, dy] = horner([1 -3 2], x)
ys = horner([2 0 -1], 0:3)
banner('caller done');
name = 'horner';
v = feval(name, [1 1], 5)
feval('disp', v * 2);
scaled = validate([2 4 6], 0, 8)
