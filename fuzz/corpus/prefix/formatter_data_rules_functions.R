function() NULL
function(  ) NULL
function (a,b=2) a
f <- function(first_argument_name, second_argument_name = 10, third_argument = c(1, 2)) {
  first_argument_name
  second_argument_name
}
function(x = { 1 }, y) x
function(x = {}, y) x
function(a, # first
         b=2) {
  a
}
function(a, # first
 b=2) a
function(x) # note
{
  x
}
function(x) # note
  x
function # why
(x) x
function(x) {
  x
}
function(x) {
  # keep
  x
}
function(x) { x + 1 }
function(x)

  x
\(x) x
function(# c
  x) x
function(a = "multi
line", # c
  b) a
compose <- function(f) function(g) function(x) f(g(x))
f <- function(x) if (x) {
  y
} else {
  z
}
