for (i in x) { # nolint: seq_linter.
  print(i)
}
f( # c
  a)
g <- function(x) { # c
  x
}
if (x) { # c
  y
} else { # d
  z
}
l <- list( # nolint
  a = 1,
  b = 2
)
