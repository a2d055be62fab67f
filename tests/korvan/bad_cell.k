function c = bad_cell(x)
% Cell arrays are not in the subset.
c = {x, 2 * x};
