function describe(data)
% Summary statistics of a data vector, printed as a small report.
n = numel(data);
fprintf('n = %d\n', n);
[hi, where_hi] = max(data);
[lo, where_lo] = min(data);
fprintf('max %g at %d, min %g at %d\n', hi, where_hi, lo, where_lo);
total = sum(data)
mu = total / n;
fprintf('mean %.4f\n', mu);
running = cumsum(data)
% The median, from a sorted copy (selection sort).
s = data;
for a = 1:n-1
  for b = a+1:n
    if s(b) < s(a)
      t = s(a); s(a) = s(b); s(b) = t;
    end
  end
end
sorted = s
if mod(n, 2) == 1
  med = s((n + 1) / 2);
else
  med = (s(n/2) + s(n/2 + 1)) / 2;
end
fprintf('median %g\n', med);
above = data(data > mu)
share = numel(above) / n
