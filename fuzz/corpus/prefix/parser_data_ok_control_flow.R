if (x > 1) {
  y <- 2
} else if (x < 0) {
  y <- -1
} else {
  y <- 0
}
for (i in seq_len(n)) total <- total + i
while (TRUE) {
  if (done) break
  next
}
repeat {
  i <- i + 1
  if (i > 10) break
}
z <- if (a) b else c
