#' Fetch a remote table
#'
#' @param url Where the table lives.
#' @param n_retries How often to try again.
#' @examples
#' path <- tempfile()
#' \dontrun{
#'   tab <- fetch_table("https://example.org/big.csv", n_retries = 3)
#'   if (nrow(tab) > 0) {
#'     summary(tab[, c("first_column", "second_column", "third_column")])
#'   }
#' }
#' \donttest{
#' tab <- fetch_table(path)
#' tab \%>\% head()
#' }
#' \dontshow{x <- list(a = 1, b = "two
#'    lines")
#'   stopifnot(is.list(x))}
#' \dontrun{
#'   # set up first
#'   fetch_table(url,
#'   \donttest{
#'       n_retries = 2
#'   })
#' }
#' @export
fetch_table <- function(url, n_retries = 1) {
  read.csv(url)
}

#' Only when interactive
#'
#' @examplesIf interactive()
#'   \testonly{
#'     browse_table(data.frame(value = seq_len(10), label = letters[1:10]), page = 1)
#'   }
#' @export
browse_table <- function(table, page = 1) {
  utils::View(table)
}
