inner <- 1
