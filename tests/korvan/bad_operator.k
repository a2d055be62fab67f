function y = bad_operator(x)
% Two binary operators in a row.
y = 2 * * x;
