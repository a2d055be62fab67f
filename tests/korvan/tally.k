function tally(x)
% A global keeps what every call of this module added: the host's global
% workspace outlives the calls.
global seen
seen = [seen, x];
fprintf('seen: %s\n', num2str(seen));
