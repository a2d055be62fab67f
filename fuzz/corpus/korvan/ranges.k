function total = ranges
% Ranges with fractional and negative steps, and empty ranges; a loop over a
% range meets exactly the elements of the built row.
a = 0:0.1:0.5
b = 10:-2.5:0
c = 1:0
d = 5:-1:1
e = 0:0.25:1
f = linspace(0, 1, 5)
g = -1:0.5:1
h = 1.5:4
third = 0:1/3:1
total = 0;
count = 0;
for x = 0:0.1:1
  total = total + x;
  count = count + 1;
end
fprintf('%d terms, total %.17g, last %.17g\n', count, total, x);
built = 0:0.1:1;
fprintf('built: %d elements, sum %.17g\n', numel(built), sum(built));
fprintf('elements 4 and 7: %.17g %.17g\n', built(4), built(7));
fprintf('0:0.1:0.3 has %d elements\n', numel(0:0.1:0.3));
