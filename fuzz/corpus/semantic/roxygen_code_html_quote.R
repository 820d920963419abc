#' <PRE>
#' a
#'
#' b </Pre>
#' after
#' @md
f <- function(x) x

#' <pre>x</pre>
#' after
#' @md
f <- function(x) x

#' ```
#'    ```
#' after
#' @md
f <- function(x) x

#' ```
#'     ```
#' x
#' @md
f <- function(x) x

#' ```
#' code
#' @param x y
#' @md
f <- function(x) x

#' > quote
#' lazy
#' @md
f <- function(x) x

#' > ```
#' code
#' @md
f <- function(x) x

#'     code
#'
#'
#' text
#' @md
f <- function(x) x

#' - <div>
#'   b
#' c
#' @md
f <- function(x) x

#' - <!--
#'
#'   x -->
#' c
#' @md
f <- function(x) x

#' @details > a
#' lazy
#' @md
f <- function(x) x

#' > > ```
#' > > x
#' @md
f <- function(x) x
