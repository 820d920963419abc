x %>% f()
x |> f()
data |>
  filter(x > 1) |>
  summarise(n = n())
data %>% group_by(g) %>% summarise(total = sum(value)) %>% arrange(desc(total))
x %<>% f()
