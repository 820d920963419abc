f <- function(object, label = if (is.null(formula(object))) "Variance function structure" else "Combination", ...) {
  label
}
