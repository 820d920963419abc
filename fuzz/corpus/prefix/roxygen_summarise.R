#' Summarise a numeric vector
#'
#' Computes the usual summary statistics of `x`. Missing values are dropped
#' when `na.rm` is `TRUE`; see [base::mean()] and \code{\link[stats]{median}}.
#'
#' # Details
#'
#' The statistics are:
#' - the **mean**, computed by [mean()];
#' - the *median*;
#'   a second line of the item;
#' - the range, as `c(min, max)`.
#'
#' 1. First step
#' 2. Second step
#'
#' | statistic | function |
#' |-----------|:--------:|
#' | mean      | `mean()` |
#'
#' > Quoted note with a <https://example.org> link.
#'
#' ```r
#' summarise(c(1, 2, NA), na.rm = TRUE)
#' ```
#'
#' @param x A numeric vector.
#' @param na.rm Logical: drop missing values? Defaults to
#'   `FALSE`, as in \code{mean}.
#' @param ... Further arguments passed to
#'   [stats::quantile()].
#' @return A named list with elements `mean`, `median` and `range`.
#' @seealso \href{https://example.org/docs}{the online docs},
#'   \url{https://example.org}.
#' @family summaries
#' @examples
#' summarise(1:10)
#' if (interactive()) {
#'   summarise(c(1, NA), na.rm = TRUE)
#' }
#' @export
summarise <- function(x, na.rm = FALSE, ...) {
  x <- if (na.rm) x[!is.na(x)] else x
  list(mean = mean(x), median = stats::median(x), range = range(x))
}

#' @rdname summarise
#' @usage summarise_all(df, `na.rm` = FALSE)
#' @export
summarise_all <- function(df, na.rm = FALSE) {
  lapply(df, summarise, na.rm = na.rm) #' inline note
}
