#' Title
#'
#' @param x The *value*
#'   continues.
#' @export
#' @md
f <- function(x) x
