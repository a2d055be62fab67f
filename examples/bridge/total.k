function t = total()
  global acc
  t = acc;
