function r = ends_style(n)
% Every function of this file is closed by an end of its own.
  r = 0;
  for k = 1:n
    if mod(k, 2) == 1
      r = r + square(k);
    end
  end
end

function s = square(x)
  s = x * x;
end
