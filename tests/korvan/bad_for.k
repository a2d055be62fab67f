function s = bad_for(v)
% The inner loop is closed, the outer one is not.
s = 0;
for i = 1:numel(v)
  for j = 1:i
    s = s + v(j);
  end
