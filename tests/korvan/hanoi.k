function moves = hanoi(n)
% Solves the towers of Hanoi, printing each move; returns the move count.
moves = move(n, 1, 3, 2, 0);

function count = move(n, from, to, via, count)
if n == 0
  return
end
count = move(n - 1, from, via, to, count);
fprintf('disk %d: %d -> %d\n', n, from, to);
count = count + 1;
count = move(n - 1, via, to, from, count);
