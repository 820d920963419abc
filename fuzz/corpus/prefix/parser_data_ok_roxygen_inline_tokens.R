#' @md
#' Hello *world* and `code`
#' [text](u) and [a *b*](u)
#' [f()] [pkg::f()] [text][f()] [text][]
#' [a!b] [!] [a!b][ref] [a!b](u) [][x] []x
#' [t]{x} [a]{b} [t](bad
#' x [ y and x ] y and \[x]
#' ![alt](img.png) ![alt][ref] ![alt][] ![alt] ![alt](bad ![] ![a[b]c](u)
#' <ab:c> <a+b.c-d:e> <me@example.org> <a:b> <b>bold</b> <a_b>
#' ``a ` b`` and `a`` and `a
#' \code{x} y and \\code{x} and \\\code{x}
#' \ifelse{a}{b}{c}d \code{a}{b} \R{} \item \foo{x}
#' \*a\* and \href{u}{t} and \link[pkg]{fun}
#' a *b* \code{x *y*
