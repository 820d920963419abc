x <- 1
y <- f(a,
  b)
# comment
#' roxygen
z
