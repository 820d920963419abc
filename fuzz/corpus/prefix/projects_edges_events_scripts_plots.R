draw <- function(data) plot(data)
theme_default
