f <- function(x, y = 2, ...) {
  x + y # sum
}
g <- \(z) z^2
