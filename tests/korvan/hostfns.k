function hostfns(which)
% Names the host knows, a module beside this one, and a name nobody knows.
fprintf('%g %g\n', realmax, realmin);
disp('disp is the host''s');
feval('disp', [1 2; 3 4]);
if which == 1
  v = no_such_function(3);
end
if which == 2
  scaled = validate([5 50]);
end
disp('done');
