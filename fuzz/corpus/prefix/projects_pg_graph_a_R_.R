hidden <- 1
