result <- data %>%
  filter(x > 1) %>% mutate(y = x * 2) |>
  summarise(n = n())
