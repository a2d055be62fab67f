function shout(word)
  msg = ['cannot shout ', upper(word), '!'];
  error(msg);
