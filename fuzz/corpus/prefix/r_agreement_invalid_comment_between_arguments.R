f(a # comment
  b)
