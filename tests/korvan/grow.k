function grow
% Variables grow when stores reach beyond their ends: zeros fill the new
% elements of numbers, NUL characters those of strings.
r = [];
for k = 1:4
  r(end + 1) = k ^ 2;
end
r
c = [1; 2];
c(4) = 9
m = eye(2);
m(3, 4) = 7
s = 'ab';
s(5) = 'e'
t(3) = 1
z = zeros(0, 3);
z(2, 2) = 5
w = [];
w(2, :) = [1 2 3]
