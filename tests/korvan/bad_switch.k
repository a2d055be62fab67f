function s = bad_switch(k)
% A switch whose end is missing.
switch k
  case 1
    s = 'one';
  otherwise
    s = 'many';
