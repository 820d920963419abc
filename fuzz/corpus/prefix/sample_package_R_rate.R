#' Turn counts into rates
#'
#' @param counts The result of [tally_events()].
#' @param per Scale of the rate, for example `1000` for a rate per thousand.
#' @return `counts` with a column `rate` added.
#' @export
event_rate <- function(counts, per = 1) {
  total <- sum(counts$n)
  counts$rate <- counts$n / total * per
  class(counts) <- c("tally_summary", class(counts))
  counts
}

#' @export
print.tally_summary <- function(x, ...) {
  for (i in seq_len(nrow(x))) {
    cat(x$group[[i]], ": ", format(x$rate[[i]], digits = 3), "\n", sep = "")
  }
  invisible(x)
}
