f <- function(x, y = 2, ...) {
  x + y
}
g <- function(a,
              b = c(1, 2), # the pairs
              ...) NULL
h <- \(x) x + 1
lapply(xs, function(x) x
       * 2)
compose <- function(f, g) function(...) f(g(...))
