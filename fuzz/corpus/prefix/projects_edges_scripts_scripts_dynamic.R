here <- "../R"
source(file.path(here, "utils.R"))
source(script_path)
# Only the top-level call counts; the one in the function makes no edge.
load_later <- function() source("never.R")
source("..//R/./utils.R")
