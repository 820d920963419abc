#' Add two numbers
#'
#' @param x A number.
#' @param y Another number, described at some length so that the paragraph needs to wrap when it is reflowed by the formatter.
#' @return The sum.
#' @export
add <- function(x, y) x + y
