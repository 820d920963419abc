result <- data |>
  filter(value > 10) |>
  summarise(total = sum(value))
