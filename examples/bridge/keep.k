function keep(file, n)
  v = (1:n) .^ 2;
  label = 'squares';
  save(file, 'v', 'label', 'n');
