x <` 1
y <- a(f,
  b)roxygen
z
