function r = calc(a, op, b)
%#char op
% A small calculator: applies the operator named by op to a and b.
switch op
  case '+'
    r = a + b;
  case '-'
    r = a - b;
  case {'*', 'x'}
    r = a .* b;
  case '/'
    if any(b(:) == 0)
      error('calc: division by zero');
    end
    r = a ./ b;
  case '^'
    r = a .^ b;
  otherwise
    error('calc: unknown operator ''%s''', op);
end
