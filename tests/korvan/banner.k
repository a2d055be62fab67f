function banner(text)
%#char text
% Prints a text framed by lines of dashes.
line = repmat('-', 1, length(text) + 4);
fprintf('%s\n| %s |\n%s\n', line, text, line);
