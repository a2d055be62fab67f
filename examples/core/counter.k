function counter(n)
  persistent calls
  if isempty(calls), calls = 0; end
  calls = calls + 1;
  fprintf('call %d of this module\n', calls);
