#' Title
#'
#' * one
#' * two \code{x}
#'
#' @examples
#' add(1,2)
#' @md
NULL
