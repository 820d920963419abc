x <- 1
y = 2L
3.5 -> z
w <<- x ->> v
`odd name` <- "value"
a := b
x <- y <- z
f(x) <- value
names(x)[2] <- "b"
