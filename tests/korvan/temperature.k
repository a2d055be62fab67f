function table = temperature(celsius)
% Converts Celsius to Fahrenheit and Kelvin: a sentence per value, and the
% table of all three.
fahrenheit = celsius * 9 / 5 + 32;
kelvin = celsius + 273.15;
table = [celsius(:), fahrenheit(:), kelvin(:)];
for k = 1:numel(celsius)
  disp([num2str(celsius(k)), ' C is ', num2str(fahrenheit(k)), ' F and ', num2str(round(kelvin(k) * 10) / 10), ' K']);
end
