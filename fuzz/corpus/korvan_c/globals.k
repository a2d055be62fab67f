function globals(n)
% Globals shared by the functions of this file and by another file.
global total calls
total = 0;
calls = 0;
for k = 1:n
  add(k);
end
fprintf('after adds: total %d, calls %d\n', total, calls);
global_peer(100);
fprintf('after the peer: total %d, calls %d\n', total, calls);
show_total;
clear('global');
fprintf('after clear: isempty(total) = %d\n', isempty(total));

function add(x)
global total calls
total = total + x;
calls = calls + 1;

function show_total
global total
fprintf('show_total sees %d\n', total);
