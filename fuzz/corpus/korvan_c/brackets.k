function brackets
% How blanks, signs, commas, semicolons and newlines build brackets.
a = [1 -2]
b = [1 - 2]
c = [1 -2 + 3]
d = [4 +2]
e = [4 + 2]
v = [1 2 3];
w = [4 5 6];
f = [v' w']
g = [v', w']
h = v;
k = [h (1)]
l = [h(1)]
m = [v(1) -v(2)]
n = [v(1) - v(2)]
o = ['abc' 'def']
p = ['ab', 'cd'; 'ef', 'gh']
q = ['x = ' 65 66]
r = [1, 2
     3, 4]
s = [1 2 ...
     3 4]
t = [ 1 , 2 ; 3 , 4 ]
u = [v ; w]
x = [v' , w']'
y = [-1 -2]
z = [+1 +2]
aa = [true false]
bb = [true 2]
cc = [1 ~0]
dd = [v(end) v(end - 1)]
