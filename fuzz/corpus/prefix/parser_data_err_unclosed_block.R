f <- function(x) {
  if (x) {
    y
  # the closing braces are missing
