function letter = grade(score)
% The letter grade of a score from 0 to 100, by a switch on its tens.
if score < 0 || score > 100
  error('grade: score %g is outside 0..100', score);
end
switch floor(score / 10)
  case {10, 9}
    letter = 'A';
  case 8
    letter = 'B';
  case 7
    letter = 'C';
  case 6
    letter = 'D';
  otherwise
    letter = 'F';
end
fprintf('%g -> %s\n', score, letter);
