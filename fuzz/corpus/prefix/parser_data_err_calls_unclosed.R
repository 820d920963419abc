f(a b)
f(a
  b)
x[[1]
f(x <- )
