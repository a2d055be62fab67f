function counts = vowels(text)
%#char text
% Counts vowels, consonants, digits and other characters with a switch on
% each character of the text.
counts = zeros(1, 4);
for c = lower(text)
  switch c
    case {'a', 'e', 'i', 'o', 'u'}
      counts(1) = counts(1) + 1;
    case {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}
      counts(3) = counts(3) + 1;
    otherwise
      if isletter(c)
        counts(2) = counts(2) + 1;
      else
        counts(4) = counts(4) + 1;
      end
  end
end
fprintf('vowels %d, consonants %d, digits %d, other %d\n', counts);
