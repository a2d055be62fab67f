function lexical
% Comments, continuation, separators, numbers, names, and the two meanings
% of the quote.
%{
A block comment: nothing between its two lines runs.
x = error('never');
%}
a = 3; b = 3.; c = .5, d = 1e-3, e = 2.5E+4
f = 3i; g = 2.5j; h = 1e3i;
imags = [imag(f), imag(g), imag(h)]
total = 1 + ...  the rest of this line is a comment
        2 + ...
        3
m = [1 2; 3 4];
mt = m'
mtt = m''
mdot = m.'
mdt = m.''
s = 'don''t';
st = s'
n = numel('a''b')
vec = [m(1, :)' m(2, :)']
e2 = m(end)'
five = 5'
this_is_a_name_of_31_characters = 31
x1 = 1, x2 = 2; x3 = 3
if x1 < x2, disp('one-line if'), end
for k = 1:2, fprintf('%d ', k); end, fprintf('\n');
Total = total * 2;   % names are case sensitive
fprintf('%d %d\n', total, Total);
