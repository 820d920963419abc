x <- if (cond) {
  1
} else {
  2
}
y <- if (cond) { 1 } else 2
