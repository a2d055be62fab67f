function n = words(text)
%#char text
% Splits a text into words (runs of letters), prints them capitalised, and
% counts how often the first word comes again, whatever its case.
mask = isletter(text);
n = 0;
k = 1;
first = '';
len = length(text);
while k <= len
  if ~mask(k)
    k = k + 1;
    continue
  end
  stop = k;
  while stop < len && mask(stop + 1)
    stop = stop + 1;
  end
  w = lower(text(k:stop));
  w(1) = upper(w(1));
  fprintf('%s\n', w);
  if isempty(first)
    first = w;
  elseif strcmp(w, first)
    n = n + 1;
  end
  k = stop + 1;
end
