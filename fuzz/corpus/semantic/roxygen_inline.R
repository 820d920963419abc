#' *a* **b** _c_ __d__
#' @md
f <- function(x) x

#' ***a***
#' @md
f <- function(x) x

#' *foo**bar*
#' @md
f <- function(x) x

#' **foo*bar**
#' @md
f <- function(x) x

#' foo******bar*********baz
#' @md
f <- function(x) x

#' **a*
#' @md
f <- function(x) x

#' *a**
#' @md
f <- function(x) x

#' snake_case_name
#' @md
f <- function(x) x

#' a*b*c
#' @md
f <- function(x) x

#' a*"b"*c
#' @md
f <- function(x) x

#' a*“b”*c
#' @md
f <- function(x) x

#' x * b*
#' @md
f <- function(x) x

#' *\code{x}*
#' @md
f <- function(x) x

#' a_\code{x}_
#' @md
f <- function(x) x

#' *a
#' b*
#' @md
f <- function(x) x

#' [fun()] [pkg::fun()] [a]
#' @md
f <- function(x) x

#' [text][ref] [text][] [a][b!c]
#' @md
f <- function(x) x

#' [a [b] c](u)
#' @md
f <- function(x) x

#' [a `[x]` c]
#' @md
f <- function(x) x

#' [a `[x]` c](u)
#' @md
f <- function(x) x

#' [a `[x]` c][r]
#' @md
f <- function(x) x

#' [a
#' b](u)
#' @md
f <- function(x) x

#' [a](
#' u)
#' @md
f <- function(x) x

#' **[a**](u)
#' @md
f <- function(x) x

#' ]a[
#' @md
f <- function(x) x

#' [t][\code{x}]
#' @md
f <- function(x) x

#' `a
#' b`
#' @md
f <- function(x) x

#' x `a
#' b` y
#' @md
f <- function(x) x

#' <span
#' class="x">t</span>
#' @md
f <- function(x) x

#' @examples *a* `b
#' c`
#' @md
f <- function(x) x

#' *a* [b] `c
#' d`
f <- function(x) x
