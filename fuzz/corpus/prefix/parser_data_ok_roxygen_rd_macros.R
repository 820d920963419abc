#' @md
#' \code{\link[pkg]{fun}}
#' \R and \R{} and \% sign
#' \href{a/b_c}{the text} \url{http://x.y/z} \figure{a}{b}
#' \code{a \\link{b}}
#' \emph{open
#' \link[open
#' \verb{\code{x}} \ifelse{html}{\out{<b>x</b>}}{\bold{x}}
#' \eqn{a}{b} \dontrun{f(x)} \code{}
