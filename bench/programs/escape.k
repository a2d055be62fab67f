function total = escape(n)
  % Escape-time counts over an n x n grid: nested loops with a while inside.
  total = 0;
  for i = 1:n
    for j = 1:n
      x0 = -2 + 2.5 * (j - 1) / n;
      y0 = -1.25 + 2.5 * (i - 1) / n;
      x = 0;
      y = 0;
      c = 0;
      while x * x + y * y <= 4 && c < 100
        t = x * x - y * y + x0;
        y = 2 * x * y + y0;
        x = t;
        c = c + 1;
      end
      total = total + c;
    end
  end
  fprintf('%d\n', total);
