#' Add two numbers
#'
#' @param x A number.
#' @param y Another number.
#' @return The sum.
#' @export
add <- function(x, y) {
  # A plain comment.
  x + y # trailing comment
}

## Not a roxygen line
#' @rdname add
NULL
f(a, # note
  b)
(a # note
  + b)
