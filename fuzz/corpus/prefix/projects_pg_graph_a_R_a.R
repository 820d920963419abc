alpha <- function(x) .Call(C_alpha_c, x)
