function operators
% Every operator, and how the precedence levels group, loosest to tightest.
a = 1 + 2 * 3
b = (1 + 2) * 3
c = -2 ^ 2
d = 2 ^ -1
e = 2 ^ 3 ^ 2
f = 8 / 2 / 2
g = 2 \ 8
h = 1:3 + 1
k = 2 * 3:10
m = [1 2 3] == 1:3
n = ~0 == 1
o = 3 > 2 > 1
p = 1 | 0 & 0
q = 0 & 1 | 1
r = -[1 2]'
s = [1 2 3] .^ 2
t = 2 .^ [1 2 3]
u = -2 .^ 2
v = [6 8] ./ [2 4]
w = [6 8] .\ [3 2]
x = [1 2; 3 4] * [5; 6]
y = [1 2; 3 4]'
z = [1 2] * 3
ne = 7 ~= 7
ge = [1 2 3] >= 2
le = [1 2 3] <= 2
lt = 3 < [1 5]
gt = [4 0] > [3 1]
nots = ~[1 0 2]
plus_true = +true
code = 'a' + 1
col = (1:3)'
twice_neg = 1 - - 1
dot = [1 2 3] * [1 2 3]'
outer = [1 2 3]' * [1 2]
sc = true && 0 || 1
sub = 5 - 3 - 1
root = 2 ^ 0.5
cube_root = (-8) ^ (1/3)
elem = [1 2; 3 4] .* [2 0; 1 3]
either = [1 0 0] | [0 0 1]
both = [1 1 0] & [1 0 0]
