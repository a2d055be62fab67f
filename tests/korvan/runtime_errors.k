function runtime_errors(which)
% Each case ends the call in one of the library's run-time errors.
v = [10 20 30];
A = [1 2; 3 4];
switch which
  case 1
    x = v(4);
  case 2
    x = A(3, 1);
  case 3
    v(0) = 1;
  case 4
    x = v + [1 2];
  case 5
    x = [v; 1 2];
  case 6
    x = [A, v'];
  case 7
    A(7) = 1;
  case 8
    v(1:2) = [1 2 3];
  case 9
    x = reshape(A, 3, 2);
  case 10
    x = A * v;
  case 11
    x = v(0);
  case 12
    x = size(A, 3);
  case 13
    x = findstr(['ab'; 'cd'], 'a');
  case 14
    v([1 5]) = [];
  case 15
    x = A(1, 2:3);
  case 16
    A(0, 1) = 5;
  case 17
    x = v(1.5);
  case 18
    v(2.5) = 1;
  otherwise
    error('runtime_errors: no case %d', which);
end
disp('not reached');
