#' Simulate two classes
#'
#' @param fun The handler function. It will be called with the following
#'   three parameters: \enumerate{ \item{The value of this input as provided by
#'   the client.} \item{The name of the input.} }
#' @param form How the fit is measured: \code{form = "traditional"} gives
#'  \deqn{ R^2 = 1-\frac{\sum (y_i -
#'  \hat{y}_i)^2}{\sum (y_i - \bar{y})^2} }. Mean absolute error
#'  is calculated using \code{mean(abs(pred-obs))}.
#' @return
#' a data frame with columns:
#' predictors (\code{J}, \code{K} and \code{L} above).} \item{Linear1,
#' }{Optional uncorrelated standard normal predictors (\code{C} through
#' \code{H} above)}\item{list()}{Optional uncorrelated standard normal
#' predictors (\code{C} through \code{H} above)} \item{Noise1, }{Optional
#' uncorrelated standard normal predictions}.
#' @export
simulate <- function(fun, form = "traditional") {
  fun(form)
}

#' Markdown headings after a tag
#'
#' @details # About the method
#'
#' Default behaviour keeps every inline equation.
#' @md
#' @noRd
method <- function() NULL
