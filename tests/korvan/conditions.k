function k = conditions(v)
% What a condition counts as true: a value that is not empty and has no
% zero element; and the short-circuit operators that guard a subscript.
check([], 'empty');
check([1 2 3], 'all nonzero');
check([1 0 3], 'one zero');
check('abc', 'a string');
check(NaN, 'NaN');
check(0.1, 'a fraction');
check(-1, 'negative');
if isempty(v) || v(1) > 0
  disp('v is empty or starts positive');
end
if ~isempty(v) && v(end) == 7
  disp('v ends in 7');
end
k = 0;
while v
  k = k + 1;
  v(1) = [];
end

function check(x, what)
%#char what
if x
  fprintf('%-12s true\n', what);
else
  fprintf('%-12s false\n', what);
end
