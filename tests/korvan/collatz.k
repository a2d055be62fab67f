function [len, peak] = collatz(n)
% The Collatz sequence from n, grown one element at a time.
seq = n;
while seq(end) ~= 1
  x = seq(end);
  if mod(x, 2) == 0
    seq(end + 1) = x / 2;
  else
    seq(end + 1) = 3 * x + 1;
  end
end
len = length(seq);
[peak, at] = max(seq);
fprintf('%d steps, peak %d at position %d\n', len - 1, peak, at);
if len <= 20
  disp(seq);
end
