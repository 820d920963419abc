# The test script runs the package code from its sources.
source("../R/utils.R")
source('../R/main.R')
stopifnot(run_all() == 2)
