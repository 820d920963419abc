#' @md
#' @title A counter class
#' @description
#' An R6-style counter; <b>inline HTML</b> and <!-- comments --> are kept.
#'
#' <div class="note">
#' An HTML block.
#' </div>
#'
#' ***
#'
#' Setext heading
#' --------------
#'
#'     indented code line
#'
#' @field count The current count.
#' @section Methods:
#' \describe{
#'   \item{`add(n)`}{Adds `n`.}
#'   \item{`reset()`}{Sets the count to 0.}
#' }
#' \ifelse{html}{\out{<b>HTML</b>}}{\bold{text}}
#' \eqn{x^2}{x squared} and \deqn{\sum_i x_i}
#' @importFrom stats median
#' @inheritParams summarise
#' @inheritSection summarise Details
#' @keywords internal
#' @noRd
Counter <- function() {
  count <- 0
  list(
    #' @description Add to the count.
    add = function(n = 1) count <<- count + n,
    # a plain comment between documented members
    #' @description Reset.
    reset = function() count <<- 0
  )
}

##' Old-style double-hash roxygen
##' @param x a value
##' @noMd
old_style <- function(x) x

#' Evaluated documentation
#' @evalRd paste0("\\name{", "gen", "}")
#' @eval c("@param y generated", "@export")
#' @examplesIf interactive()
#' old_style(1)
#' @rawNamespace if (TRUE) export(old_style)
NULL
