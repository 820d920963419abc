#' a
#' b
#' @param x y
#' z
