function n = textstats(text, word)
%#char text word
% Where a word occurs in a text, and a few facts about the text.
pos = findstr(text, word)
n = numel(pos);
loud = upper(text)
same = strcmp(lower(text), text)
caps = sum(text >= 'A' & text <= 'Z')
spaces = find(text == ' ')
first_word = text(1:spaces(1) - 1)
shout = [upper(word), '!']
is_ain = word == 'ain'
