f <- function(x, x) {
  browser()
  if (x == NA) return(1); stop("no")
  while (TRUE) { y <- sprintf("%s %d", x); break }
}
# orvex-lint skip browser: demo
browser()
