if (!exists("loaded_b")) {
  loaded_a <- TRUE
}
source("cycle_b.R")
