#' @md
#' Title
#'
#' Some *text* here
#' continues.
#'
#' # Heading
#'
#' Setext
#' ===
#'
#' - item one
#' - item two
#'   more
#'
#' 1. a
#' 2. b
#'
#' ```r
#' x <- 1
#' ```
#'
#' > quote
#' lazy
#'
#' | a | b |
#' |---|---|
#' | 1 | 2 |
#'
#'     indented
#'
#' <div>
#' html
#' </div>
#'
#' ***
#' @details
#' \itemize{
#'   \item one
#'   \item two \code{x}
#' }
#' after \code{a
#' b} tail
#' @param x - list after tag
#' @export
f <- 1
