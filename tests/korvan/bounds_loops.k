function bounds_loops(n)
% Element loops over whole-number ranges: inside the vectors, partly
% beyond their ends, descending, stepped, with break and continue.
v = zeros(1, n);
for k = 1:n
  v(k) = k * k;
end
for k = n:-2:1
  v(k) = v(k) + 0.5;
end
fprintf('%g ', v);
fprintf('\n');
m = v > 10;
c = 0;
for k = 1:3:n
  if m(k)
    c = c + 1;
    continue
  end
  m(k) = true;
end
fprintf('%d %d\n', c, sum(m));
s = 0;
for k = 2:n
  if v(k) > 40
    break
  end
  s = s + v(k) - v(k - 1);
end
fprintf('%g\n', s);
w = v;
for k = 1:n + 2
  w(k) = -k;
end
fprintf('%g ', w);
fprintf('\n');
if n == 1
  t = 0;
  for k = 0:n
    t = t + v(k);
  end
end
for k = 3:n + 1
  fprintf('%g ', v(k));
end
