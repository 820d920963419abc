#' Summarise a numeric vector
#'
#' @param x A numeric vector.
#' @param na.rm Drop missing values first?
#' @return A named numeric vector.
#' @export
summarise_values <- function(x, na.rm = TRUE) {
  stopifnot(is.numeric(x))
  if (na.rm) {
    x <- x[!is.na(x)]
  }
  # Quantiles go last so that the names read in order.
  c(mean = mean(x), sd = sd(x), quantile(x, c(0.25, 0.75)))
}

scaled <- mtcars$mpg |> summarise_values() |> round(digits = 2L)
message(sprintf("mean: %.2f\n", scaled[["mean"]]), r"(path\to\file)")
