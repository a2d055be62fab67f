function types
% The type tests and conversions, and the constants of the language.
zz = 2i;
tests = [ischar('abc'), ischar(65), islogical(true), islogical(1), isreal(2), isreal(zz)]
codes = double('Hi!')
letters = char([75 79 82 86 65 78])
flags = logical([2 0 -1 0.5])
back = double(flags)
sumlog = true + true
p = pi
e = eps
big = realmax
small = realmin
inf_nan = [Inf, -Inf, NaN]
tf = [true, false]
units = [i, j]
word = 'abc';
word_plus = word + 0
kinds = [ischar(word), ischar(word_plus), islogical(tf), islogical(double(tf))]
zero_imag = 3 + 0i;
still_complex = isreal(zero_imag)
mixed = 'abc'
mixed = [mixed, 'd']
mixed = 5
