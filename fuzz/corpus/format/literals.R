s <- "a \"quoted\" string"
r <- r"(raw \ string)"
n <- c(1L, 0x1F, 1e-3, 2i, .5)
