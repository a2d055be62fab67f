function w = complexnums(z)
%#complex z w
% Complex arithmetic on an argument declared complex.
re_im = [real(z), imag(z)]
r = abs(z)
zc = conj(z)
w = z * zc;
p = z * z
q = z / (1 + 1i)
t = [z, 2i; -1, z]'
u = [z, 2i; -1, z].'
s = sqrt(-4 + 0i)
lg = log(-1 + 0i)
e1 = exp(1i * pi)
flags = [isreal(z), isreal(r)]
big = 1e3i
same = [z == conj(zc), z ~= zc]
