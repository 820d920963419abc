#' *a* [b](c) <b> `x`
#' `a \code{b}` and `a \\code{b}`
#' # not a heading
#' @noMd

#' *a*
# c
#' @noMd

#' *a*

#' @noMd

#' @examples
#' x <- *y* `z`
#' [a](b)
#' @usage f(`x`)
#' *u*
#' @rawRd \code{x} *r*
#' @param x *back* in markdown

#'  @param x not a tag
#' @param `a b` name with a space
x <- 1 #' note
