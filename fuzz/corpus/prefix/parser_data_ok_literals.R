c(1, 2L, 0x1F, 0x1FL, 1e3, 1.5e-2, .5, 3i, 1e2i)
c(TRUE, FALSE, NA, NULL, Inf, NaN, NA_integer_, NA_real_, NA_character_)
s <- c('single', "double", "esc\"aped", 'multi
line')
r <- c(r"(raw)", R"[raw]", r"{raw}", r"---(with )" inside)---")
`if` <- 1
..1 + ...length()
.hidden <- ._x
