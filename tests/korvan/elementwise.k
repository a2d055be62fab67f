function elementwise(x)
% The elementwise functions of the language, on the argument and on a few
% fixed values.
absolute = abs(x)
roots = sqrt(abs(x))
down = floor(x)
up = ceil(x)
nearest = round(x)
toward = fix(x)
signs = sign(x)
m = mod(x, 3)
r = rem(x, 3)
parts = [real(x); imag(x); conj(x)]
exps = exp([0 1 -1])
logs = log([1 10 0.5])
tens = log10([1 10 100 1000 0.001])
trig = [sin(pi/6), cos(pi/3), tan(pi/4)]
inverse = [asin(1), acos(0), atan(1)]
quadrants = atan2([1 1 -1 -1 0], [1 -1 1 -1 0])
m0 = [mod(5, 0), mod(-5, 0)]
r0 = rem(5, 0)
neg = [sqrt(-4), log(-1), asin(2)]
zero_log = log(0)
pair_mod = mod([7 -7 7 -7], [3 3 -3 -3])
pair_rem = rem([7 -7 7 -7], [3 3 -3 -3])
