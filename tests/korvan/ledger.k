function balance = ledger(amounts)
% Prints a ledger of deposits and withdrawals with running balances and
% returns the final balance.
balance = 0;
fprintf('%-4s %-10s %10s %10s\n', '#', 'kind', 'amount', 'balance');
for k = 1:numel(amounts)
  a = amounts(k);
  balance = balance + a;
  if a >= 0
    kind = 'deposit';
  else
    kind = 'withdrawal';
  end
  fprintf('%-4d %-10s %10.2f %10.2f\n', k, kind, abs(a), balance);
end
if balance < 0
  fprintf('overdrawn by %.2f\n', -balance);
end
