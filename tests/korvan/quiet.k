function r = quiet(x)
% Prints instead of returning when its caller asks for no result.
if nargout == 0
  fprintf('value %g\n', x);
  return
end
r = x * 2;
