b <- function() .Call(C_b)
