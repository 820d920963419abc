#' Summarise values
#'
#' @param x values
#' @export
summarise_values <- function(x) {
  # the count first
  if (x == NA) { # compare to NA
    return(NULL)
  }
  flag <- T # a flag
  n <- length(which(is.na(x))) # missing values
  if (any(is.na(x))) stop("missing") # stop early
  y <- sort(x)[1] # the smallest
  browser() # debugging left over
  z <- !(x == 1) # negated
  s <- sapply(x, length) # lengths
  if (class(x) == "numeric") message("numeric") # a class test
  ok <- all.equal(x, y) # equal
  if (isTRUE(ok) == TRUE) message("ok") # redundant
  list(n = n, y = y, z = z, s = s, flag = flag)
}

check_values <- function(v) {
  w <- v
  if (nchar(v) > 0) print(v) # has text
  res <- ifelse(v > 0, TRUE, FALSE) # logical
  grepl("^abc", v) # a fixed start
  seq(1, length(v)) # a sequence
  1:length(v)
  F
}
