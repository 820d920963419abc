f <- function() {
  x <- @<1@|c(1, 2)@>
  y
}
