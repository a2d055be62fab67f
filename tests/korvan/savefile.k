function savefile(name, n)
%#char name
% Writes a table of squares, a label, the count and a flag into a data file.
k = (1:n)';
table = [k, k .^ 2];
label = sprintf('squares up to %d', n);
ok = true;
save(name, 'table', 'label', 'n', 'ok');
fprintf('saved %d rows to %s\n', n, name);
