run <- function() .Call(run_c)
