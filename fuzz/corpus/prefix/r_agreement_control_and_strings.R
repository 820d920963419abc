result <- tryCatch({
  for (i in seq_along(xs)) {
    if (is.na(xs[i])) next
    if (xs[i] > limit) break
    total <- total + xs[i]
  }
  total
}, error = function(e) {
  message("failed: ", conditionMessage(e))
  NA
}, finally = cleanup())

i <- 0
while (TRUE) {
  i <- i + 1
  if (i >= 10) {
    break
  }
}
repeat {
  if (done()) break
}
switch(type,
  a = ,
  b = "first two",
  c = {
    "third"
  },
  stop("unknown type")
)
paths <- c(r"(C:\path\to\file)", r"[brackets]", R"{braces}", r"--(dashes)--")
quotes <- c("double \"quoted\"", 'single \'quoted\'', "tab\tnewline\n", "\u00e9", "\x41")
multi <- "a string
across lines"
x <- 5; y <- 6; z <- x -> w
local({
  a <- 1
  a <<- 2
})
g <- function(..., .dots = list()) {
  args <- list(...)
  ..1
}
`my var` <- `if`(TRUE, 1, 2)
obj@slot <- value
h <- function(x) -x
k <- function(a,
              b = 2 # default
) a + b
