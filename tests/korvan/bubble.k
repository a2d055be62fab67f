function [v, swaps] = bubble(v)
% Bubble sort with an early exit once a pass swaps nothing.
swaps = 0;
n = length(v);
while true
  swapped = false;
  for k = 1:n-1
    if v(k) > v(k+1)
      v([k k+1]) = v([k+1 k]);
      swaps = swaps + 1;
      swapped = true;
    end
  end
  if ~swapped
    break
  end
  n = n - 1;
end
