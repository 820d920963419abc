settings <- list(name = "world")
make_greeting <- function(who) paste("hello", who)
