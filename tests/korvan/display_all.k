function display_all
% How each kind of value is shown by a statement without a semicolon, and
% by disp.
whole = [1 -2 300]
column = [7; -8]
fractional = [0.5 -0.25; 1 2]
tiny = 0.000123
huge = 123456.789
scaled = [1 1000.5 -20]
small_scaled = [0.0001 0.0002]
special = [1 Inf -Inf NaN]
mixed = [1.5 NaN]
negzero = -0
big_whole = 1e9
below_limit = 999999999
wide = 1:25
text = 'hello world'
lines = ['abc'; 'xyz']
quote = 'it''s'
odd = char([72 105 0 300])
yes = true
bits = [1 0 2] > 0
z = 1.5 - 2i
zm = [1+2i, -3.25i]
empty_num = []
empty_str = ''
no_rows = zeros(0, 3)
no_cols = ones(2, 0)
empty_row = 1:0
s = 'abc';
s(1:3) = []
t = ['ab'; 'cd'];
t([1 2], :) = []
disp(pi)
disp('text line')
disp([1 2; 3 4])
disp([])
disp(1:0)
3 * 4
