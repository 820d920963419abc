fit <- function(x) .Call(C_fit, x)
