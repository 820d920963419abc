#' Count events per group
#'
#' Counts the rows of `data` for each value of `group`, optionally weighted.
#'
#' @param data A data frame.
#' @param group Name of the grouping column, as a string.
#' @param weight Optional name of a numeric weight column.
#' @return A data frame with the columns `group` and `n`.
#' @export
#' @examples
#' tally_events(data.frame(g = c("a", "b", "a")), "g")
tally_events <- function(data, group, weight = NULL) {
  if (!is.data.frame(data)) {
    rlang::abort("`data` must be a data frame.")
  }
  values <- data[[group]]
  weights <- if (is.null(weight)) rep(1, length(values)) else data[[weight]]
  counts <- tapply(weights, values, sum)
  data.frame(group = names(counts), n = as.numeric(counts))
}
