function r = fused_runs(a, b)
% Runs of whole-array statements, each reading the one before: variables
% that nothing reads later, one read again after the run, operands of
% other sizes, and each statement's errors on its own line.
x = (1:numel(a)) / 4;
y = x .* 2 + a;
z = sqrt(y .* y + 1) .* (x > 0.5);
fprintf('%.17g\n', sum(z));
u = a .* 3 - 1;
w = u ./ 2 + b;
fprintf('%g ', u);
fprintf('| ');
fprintf('%g ', w);
fprintf('\n');
v = a .* 2 + 1;
t = v(end:-1:1) .* 2 + v;
fprintf('%g ', t);
fprintf('\n');
if a(1) > 100
  k = a;
end
p = a .* a - 2;
r = p ./ 4 + k;
