#' \itemize{
#' \item one \code{x}
#' \item two
#' }
#' @md
f <- function(x) x

#' \itemize{
#' \item a
#' } tail
#' @md
f <- function(x) x

#' text \code{a
#' b} more
#' @md
f <- function(x) x

#' \href{u}{t
#' more}
#' @md
f <- function(x) x

#' \if{html}{\out{
#' <b>x\}</b>
#' }}
#' @md
f <- function(x) x

#' \itemize{
#' \item \emph{a
#' @param x y
#' @md
f <- function(x) x

#' \describe{
#' a
#'
#' 1. x
#' 2. y
#' }
#' @md
f <- function(x) x

#' \describe{
#' a
#' 1. x}
#' @md
f <- function(x) x

#' \dontrun{
#' ```r
#' }
#' @md
f <- function(x) x

#' text \code{a
#' @param x y
#' @md
f <- function(x) x
