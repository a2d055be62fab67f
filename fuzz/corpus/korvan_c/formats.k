function formats
% The conversions of fprintf and sprintf, the reuse of the format, and
% num2str.
fprintf('[%d] [%5d] [%-5d] [%05d] [%+d]\n', 42, 42, 42, 42, 42);
fprintf('[%f] [%.2f] [%8.3f] [%-8.1f]\n', pi, pi, pi, pi);
fprintf('[%e] [%.3e] [%g] [%g] [%g]\n', 12345.678, 0.000123, 0.0001, 1e-5, 1e6);
fprintf('[%x] [%i] [%u] [%c%c%c]\n', 255, -7, 7, 75, 114, 116);
fprintf('[%s] [%10s] [%-10s]\n', 'left', 'right', 'pad');
fprintf('%d, ', [1 2 3]);
fprintf('\n');
fprintf('%d-%d\n', 1:4);
fprintf('%d%d\n', 1:3);
fprintf('\n');
fprintf('%d %s\n', 5, 'apples');
fprintf('%d %d\n', 'AB');
fprintf('%d|%i|%u\n', 2.5, -0.25, 1e-3);
fprintf('[%5d] [%-6x]\n', 1.5, 0.5);
fprintf('%s and %s\n', 3.25, 'text');
fprintf('%d %f %g %e\n', Inf, -Inf, NaN, Inf);
fprintf('100%% done\ttab\\backslash\n');
fprintf('it''s\n');
s = sprintf('%d+%d=%d', 2, 3, 5)
n = length(s)
matrix = sprintf('%g ', [1 2; 3 4])
a = num2str(7)
b = num2str(pi)
c = num2str(-2.5)
d = num2str(123.456)
e = num2str(0.000123456)
f = num2str([1 2 3])
g = num2str([1.5 -2 1000.25])
h = num2str(-7)
label = ['x = ', num2str(42), ', y = ', num2str(2/3)]
nothing = isempty(num2str([]))
