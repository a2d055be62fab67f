function y = oversize()
  y = zeros(70000, 70000);
