function r = t2(n)
  % strings, switch, while, break, local functions
  s = 'hello';
  t = [s ' world'];
  disp(t)
  u = upper(t)
  c = 0;
  while true
    c = c + 1;
    if c >= n, break; end
  end
  c
  switch s
    case 'bye'
      disp('no')
    case {'hi', 'hello'}
      disp('yes')
    otherwise
      disp('other')
  end
  r = twice(c) + 1;
  [a, b] = both(3);
  a, b
  v = [];
  for k = 1:5
    v(end+1) = k^2;
  end
  v
  v(2) = []
  m = [1 2; 3 4];
  m(:, 1) = []
  z = 3 + 4i;
  q = abs(z)
  w = sprintf('%5.2f|', [1.5 2.25])
  x = num2str(pi)
  lg = v > 5
  f = find(lg)
end

function y = twice(x)
  y = 2 * x;
end

function [p, q] = both(x)
  p = x + 1;
  q = x - 1;
end
