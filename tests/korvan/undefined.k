function y = undefined(x, scale)
% Variables used before they have a value.
if x > 0
  word = 'positive';
end
fprintf('%s\n', word);
y = x * scale;
