% a script
x = 3;
y = x * 2
disp(y)
z = [x y]
