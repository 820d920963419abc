fit <- lm(y ~ log(x1) +
  # sqrt(x2) +
  x3, data = d)
x |>
  # c
  f()
x %>%
  # c
  f()
ok <- a &&
  # c
  b ||
  # d
  e
y <- a + # stays on the operator's line
  b
v <-
  # above the value
  compute()
