#' 	code
#' @md
f <- function(x) x

#'	text
#' @md
f <- function(x) x

#'		code
#' @md
f <- function(x) x

#' text
#'      - not a list
#' @md
f <- function(x) x

#' Title
#' -
#' @md
f <- function(x) x

#' text
#' - - -
#' @md
f <- function(x) x

#' Title
#' ---
#' @md
f <- function(x) x

#' text
#' ***
#' @md
f <- function(x) x

#' text
#' <span>
#' @md
f <- function(x) x

#' text
#'
#' <span>
#' more
#'
#' after
#' @md
f <- function(x) x

#' | a | b |
#' |---|---|
#' | 1 | 2 |
#' no pipe
#'
#' after
#' @md
f <- function(x) x

#' | a | b |
#' |---|
#' @md
f <- function(x) x

#' text
#' | a |
#' |---|
#' @md
f <- function(x) x

#' a
# plain
#' b
#' @md
f <- function(x) x

#' Title
# plain
#' ===
#' @md
f <- function(x) x

#' @details - item
#' @md
f <- function(x) x

#' @details ```r
#' x
#' ```
#' @md
f <- function(x) x

#' @details # Head
#' @md
f <- function(x) x

#' @details > quote
#' lazy
#' @md
f <- function(x) x

#' @details | a |
#' |---|
#' @md
f <- function(x) x

#' @details      code
#' @md
f <- function(x) x

#' @details text
#' more
#' @md
f <- function(x) x

#' @details Title
#' ===
#' @md
f <- function(x) x

#' - item
#' # head
#'      indented
#' \itemize{
#' \item x
#' }
f <- function(x) x
