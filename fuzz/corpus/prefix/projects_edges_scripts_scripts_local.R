source("../R/utils.R", local = TRUE)
source(file = "cycle_a.R", local = FALSE)
