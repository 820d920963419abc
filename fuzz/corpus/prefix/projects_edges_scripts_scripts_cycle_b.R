loaded_b <- TRUE
source("./cycle_a.R")
