% A script: a file of statements without a function line.
x = 3;
y = x ^ 2
for k = 1:3
  fprintf('%d squared is %d\n', k, k ^ 2);
end
msg = 'script done'
