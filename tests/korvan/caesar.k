function out = caesar(text, shift)
%#char text
% Shifts the letters of a text around the alphabet, keeping their case and
% every other character.
out = text;
up = text >= 'A' & text <= 'Z';
lo = text >= 'a' & text <= 'z';
out(up) = char(mod(text(up) - 'A' + shift, 26) + 'A');
out(lo) = char(mod(text(lo) - 'a' + shift, 26) + 'a');
