#' @md
#' ```r
#' ~~~
#' ``
#' <div>
#' <!-- c
#' <?
#' <span>
#' # Head
#' ##
#' ###### H6
#' ####### H7
#' #NoSpace
#' ===
#' ---
#' --
#' - - -
#' ***
#' ___
#' -
#' > quote
#'    > q
#'     > q
#' - item
#' - - x
#' - > q
#' 1. ```r
#' -item
#' 1.x
#' a. x
#' 1234567890. x
#' 123456789. x
#' 0. x
#' | a | b |
#' |---|:-:|
#' @description # Title
#' @description     # Title
#' @description - item
