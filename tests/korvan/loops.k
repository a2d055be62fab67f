function loops
% for over ranges and matrix columns, while, break, continue and return.
for k = 1:3
  k = k * 10;
  fprintf('%d ', k);
end
fprintf('\nafter the loop k = %d\n', k);
for col = [1 2 3; 4 5 6]
  fprintf('column sum %d\n', sum(col));
end
last_col = col
for e = []
  disp('never');
end
e
for none = 5:4
end
none
n = 0;
while true
  n = n + 1;
  if mod(n, 2) == 0
    continue
  end
  if n > 7
    break
  end
  fprintf('odd %d\n', n);
end
found = first_multiple([3 5 10 12 14], 4)
missing = first_multiple([1 2 3], 7)
pairs = 0;
for a = 1:3
  for b = 1:3
    if b > a
      break
    end
    pairs = pairs + 1;
  end
end
pairs
countdown = [];
for t = 3:-1:1
  countdown = [countdown, t];
end
countdown

function idx = first_multiple(v, d)
idx = 0;
for k = 1:numel(v)
  if mod(v(k), d) == 0
    idx = k;
    return
  end
end
