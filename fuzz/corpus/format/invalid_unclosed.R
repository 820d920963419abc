f(a, b
g <- function( {
