
x <- 1
f <- function(a) a
`x` <- 1; x; y <- 1; `y`
"x" <- 1; x
1 -> x; y = 2
x := 1
f <- function() x <<- 1
f <- function() { g <- function() y <<- 1 }
function(x, y = x) y
for (i in seq_len(n)) total <- total + i
f(a = b); f("a" = b)
x$y; x@y; x$a$b$c
pkg::f(x); pkg:::g(y); "pkg"::h
names(x) <- v
...; ..1; TRUE; NULL; Inf; .Generic; T; F; .x
function() NULL
print(y)
y <- 1
f <- function() y
y <- 1
z <- 0
f <- function() { z; z <- 1 }
x <- x + 1
x <- 0
x <- x + 1
x + 1 -> x
for (i in 1:3) { if (i > 1) print(acc); acc <- i }
function(a = b, b = 1) a
if (p) x <- 1 else x <- 2
print(x)
a %in% b; c %foo% d
y ~ x + z; ~ w
a %>% b %>% c
x <- 1; f(x, x)
if (a) b else if (c) d else e
while (k) { k <- f(k) }; repeat { m <- 1; break }
f(x, ; y <- 
