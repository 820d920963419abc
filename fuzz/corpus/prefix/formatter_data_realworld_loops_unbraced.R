for (i in seq_len(n)) if (i %% 2) next else total <- total + i
while (TRUE) if (done()) break
repeat {
  x <- step(x) ; if (converged(x)) break
}
