function global_peer(amount)
% Adds to the global total that globals.k keeps, and counts the call.
global total calls
total = total + amount;
calls = calls + 1;
