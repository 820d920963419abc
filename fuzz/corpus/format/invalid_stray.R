x <- 1 +
) y ]] else
