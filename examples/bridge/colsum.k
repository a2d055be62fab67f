function total = colsum(M)
  global acc
  if isempty(acc), acc = 0; end
  for c = M
    acc = acc + sum(c);
  end
  total = acc;
