foo <- 1
bar <- f@<oo@|ox@> + 2
