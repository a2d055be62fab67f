function t9(z)
  %#complex z
  w = z * 2
  r = real(w), im = imag(w)
  a = 0:0.25:1
  b = a(end:-1:1)
  m = magicish(3)
  m(2, :) = []
  m(:, end)
  L = m > 4
  m(L)
  s = sum(m)
  p = prod([1 2 3 4])
  c = cumsum(1:4)
  [mx, ix] = max([3 9 2 9])
  e = eye(2)
  l = linspace(0, 1, 5)
  rp = repmat([1 2], 2, 2)
  md = mod(-7, 3), rm = rem(-7, 3)
  st = strcmp('abc', 'abc')
  fs = findstr('abcabc', 'bc')
  il = isletter('a1b')
  n2 = num2str([1 2.5 3])
  q = ~isempty([])
  t = 1:3 == [1 5 3]
  if any(t) && ~all(t), disp('mixed'), end
  x = 10;
  x(3) = 7
  k = reshape(1:6, 2, 3)
  k'
  fprintf('%d-%d\n', [1 2 3 4]);
  dv = [2 4 6] / 2
  pw = 2 .^ [1 2 3]
  neg = -[1 2]
  str = ['ab'; 'cd']
  emp = zeros(0, 3)
end

function m = magicish(n)
  m = zeros(n);
  v = 1;
  for i = 1:n
    for j = 1:n
      m(i, j) = v;
      v = v + 1;
    end
  end
end
