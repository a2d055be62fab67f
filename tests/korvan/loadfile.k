function total = loadfile(name)
%#char name
% Reads back what savefile wrote: one variable by name, then every variable
% of this function that the file holds, over defaults for what it lacks.
table = load(name, 'table');
rows = size(table, 1)
label = 'none';
n = 0;
missing = -1;
load(name);
disp(label);
fprintf('n = %d, missing = %d\n', n, missing);
total = sum(table(:, 2));
