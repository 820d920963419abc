run_all <- function() helper(1)
