function total = codes(x)
% A string given to a parameter without %#char arrives as its character
% codes: arithmetic and sums see numbers.
doubled = x .* 2
shifted = x - 'A' + 1
total = sum(x);
