#' Weighted mean with missing values removed
#'
#' @param x A numeric vector.
#' @param w Weights, recycled to the length of `x`.
#' @export
weighted_mean <- function(x, w = rep(1, length(x)), na.rm = TRUE, ...) {
  stopifnot(is.numeric(x), length(w) %in% c(1L, length(x)))
  if (na.rm) {
    keep <- !is.na(x) & !is.na(w)
    x <- x[keep]
    w <- w[keep]
  }
  sum(x * w) / sum(w)
}

bootstrap <- function(x, statistic, times = 1000L, seed = NULL) {
  if (!is.null(seed)) set.seed(seed)
  vapply(seq_len(times), function(i) {
    statistic(sample(x, replace = TRUE))
  }, numeric(1))
}

summarise_groups <- function(df, by, value) {
  groups <- split(df[[value]], df[[by]])
  out <- lapply(groups, function(g) c(n = length(g), mean = mean(g), sd = sd(g)))
  do.call(rbind, out)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

scale01 <- \(x) (x - min(x)) / (max(x) - min(x))

m <- matrix(1:6, nrow = 2)
m[1, ] <- m[1, , drop = FALSE] * 2
m[[2]] <- -m[[2]]^2
x <- 1e-3 + 0x1F + 2L + 3i + .5 + 1.
y <- c(TRUE, FALSE, NA, NA_real_, Inf, -Inf, NaN)
z <- if (length(x) > 1) "many" else if (length(x) == 1) "one" else "none"
