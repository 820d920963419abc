# Escapes that decode to a NUL character, and look-alikes that do not.
x <- "\000"
x <- "\x00"
x <- "\u0000"
x <- "\0"
x <- "\x0"
x <- "\u{0}"
x <- "\U00000000"
x <- "\U{0}"
x <- 'a\08'
`a\0b` <- 1
`\x00` <- 2
x <- "two \0 and \x0"
x <- "\\0"
x <- r"(\0)"
x <- "\x01 \01 \x10"
x <- "\u{0010} \U00000100"
