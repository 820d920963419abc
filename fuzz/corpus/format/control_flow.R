if (a) {
  b
} else if (c) d else {
  # note
  e
}
for (i in seq_len(n)) print(i)
while (TRUE) break
repeat {
  next
}
