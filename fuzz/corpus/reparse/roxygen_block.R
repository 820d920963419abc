#' Title
#' @param x @<a@|an@> arg
f <- function(x) x
