function [v, label] = load_back(file)
  load(file, 'v', 'label');
