tibble::tribble(
  ~a, ~b,
  1, "x",
  22, "yy"
)
