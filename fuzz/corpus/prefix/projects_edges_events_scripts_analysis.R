# Reads the input before the helpers exist, then sources them.
raw <- read_input(input_path)
source("../R/setup.R")
greeting <- make_greeting(settings$name)
source("plots.R", local = TRUE)
print(greeting)
draw(raw)
