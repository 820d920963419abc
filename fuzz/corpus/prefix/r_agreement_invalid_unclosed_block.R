g <- function(x) {
  x + 1
