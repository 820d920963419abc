#' a
#' b

#' a
#'
#' b

#'
#' a

#' @export

#' @export  

#' @param x y
#' z
#'
#' w

#' @param x
#'   desc

#' @name foo
#' bar

#' @aliases a
#' b

#' @examples f()
#' g()

#' @title T
#' more

#' a
# plain comment
#' more

#' a

#' b
x <- 1
  #' indented
  #' lines
