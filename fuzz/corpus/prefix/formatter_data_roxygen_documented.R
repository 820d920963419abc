#' Summarise a numeric vector into a small table of statistics that is long
#' enough to be refilled.
#'
#' @description
#' Computes the mean, the median and the spread of `x`, ignoring missing
#' values when asked to. See [stats::median()] for details.
#'
#' @param x A numeric vector. Values outside the range are dropped before the
#'   summary is computed.
#' @param na.rm Drop missing values first?
#' @param ... Further arguments passed to \code{\link{mean}}.
#' @return A data frame with one row.
#' @usage summarise_num(x,
#'                     na.rm = FALSE, ...)
#' @rawNamespace if (getRversion() >= "4.0.0") {
#'   S3method(print, summary_num)
#' }
#' @importFrom stats median
#'   sd
#' @export
#' @examples
#' summarise_num(c(1,2,3))
#' x <- "a multi-line
#'   string"
#' \dontrun{
#' summarise_num(big_vector)
#' }
#' @md
summarise_num <- function(x, na.rm = FALSE, ...) {
  data.frame(mean = mean(x, na.rm = na.rm), median = stats::median(x, na.rm = na.rm))
}

#' A second topic
#'
#' Lines with a hard break  
#' stay as they are.
#'
#' ```r
#' fenced <-   code
#' ```
#'
#' - a list item
#'   continued
#' @name second
NULL
