function y = bad_paren(x)
% A closing parenthesis too many.
y = (x + 1));
