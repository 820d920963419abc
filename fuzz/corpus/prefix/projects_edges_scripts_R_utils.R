helper <- function(x) x + 1
