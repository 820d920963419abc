label <- function(n) {
  kind <- if (n < 0) "negative" else if (n == 0) "zero" else "positive"
  out <- paste0(kind, ":", if (n %% 2 == 0) "even" else "odd")
  out
}
