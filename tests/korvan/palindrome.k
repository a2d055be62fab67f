function ok = palindrome(phrase)
%#char phrase
% Whether a phrase reads the same backwards, ignoring case and everything
% that is not a letter.
letters = lower(phrase(isletter(phrase)));
backwards = letters(end:-1:1);
ok = strcmp(letters, backwards);
if ok
  fprintf('"%s" is a palindrome\n', phrase);
else
  fprintf('"%s" is not a palindrome (%s)\n', phrase, backwards);
end
