#' A \code{x} and [link][pkg::f()]
#' @param x *emph* `code`
#'   more
#' @md
f <- function(x) x
