#' Read a delimited file into a tibble
#'
#' @description
#' `read_table()` reads a file of delimited values. It guesses the column
#' types from the first `guess_max` rows; see [vroom::vroom()] and the
#' [readr cheat sheet](https://example.org/readr.pdf "Cheat sheet") for the
#' details, or [the column types][cols()].
#'
#' @details
#' The file is read in three steps:
#'
#' 1. The delimiter is guessed unless `delim` is given.
#' 2. The header row gives the column names:
#'    - duplicated names get a suffix such as `_1`;
#'    - empty names become `X1`, `X2`, ...
#' 3. The rows are parsed with the column types.
#'
#' ```r
#' read_table("data.csv", delim = ",")
#' read_table(I("a,b\n1,2"))
#' ```
#'
#' | argument  | default | meaning              |
#' |-----------|:-------:|----------------------|
#' | `delim`   | `NULL`  | guessed when missing |
#' | `skip`    | `0`     | lines to skip        |
#'
#' > **Note**: compressed files (`.gz`, `.bz2`, `.xz`) are decompressed
#' on the fly.
#'
#' <div class="warning">
#' Large files are read in chunks.
#' </div>
#'
#' # Encodings
#'
#' Text is read as UTF-8 unless `locale` says otherwise, see
#' \code{\link[readr:locale]{locale()}} and \href{https://example.org/enc}{the
#' encoding guide}.
#'
#' @param file A path, a connection, or literal data wrapped in [I()].
#' @param delim The field delimiter; `NULL` guesses it from
#'   the first lines.
#' @param skip Number of lines to skip before reading. Lines that are
#'   *only* white space count as well.
#' @param ... Passed on to [vroom::vroom()]:
#'   * `col_types`: the column types;
#'   * `na`: the strings read as missing.
#' @return A [tibble][tibble::tibble-package] with one column per field.
#' @section Guessing:
#' The first `guess_max` rows are used; set it higher for sparse columns.
#' @seealso [write_table()], \code{\link{read_lines}}
#' @family readers
#' @examples
#' path <- tempfile(fileext = ".csv")
#' writeLines(c("a,b", "1,2"), path)
#' read_table(path)
#' \dontrun{
#' read_table("https://example.org/big.csv")
#' }
#' @export
read_table <- function(file, delim = NULL, skip = 0, ...) {
  check_file(file)
  lines <- read_lines(file, skip = skip)
  if (is.null(delim)) {
    delim <- guess_delim(lines)
  }
  parse_lines(lines, delim, ...)
}

#' Column types
#'
#' Describes the types of the columns:
#' \itemize{
#'   \item \code{"c"}: character;
#'   \item \code{"d"}: double, see \link[base]{double};
#'   \item \code{"?"}: guessed from the data
#'     (the default).
#' }
#' \describe{
#'   \item{`col_guess()`}{guesses the type.}
#'   \item{`col_skip()`}{drops the column.}
#' }
#'
#' @param ... Named column types, e.g. `x = "d"`.
#' @inheritParams read_table
#' @returns A `col_spec` object.
#' @md
#' @export
cols <- function(...) {
  structure(list(...), class = "col_spec")
}

#' @rdname cols
#' @usage cols_only(...)
#' @export
cols_only <- function(...) cols(...)

#' Tokenizer state
#'
#' An R6 class holding the position of a tokenizer.
#'
#' @field position The current byte offset.
#' @field line The current line, starting at `1L`.
#' @keywords internal
Tokenizer <- R6::R6Class("Tokenizer",
  public = list(
    position = 0L,
    line = 1L,
    #' @description Moves on by `n` bytes.
    #' @param n Number of bytes; must be **positive**.
    advance = function(n) {
      self$position <- self$position + n
      invisible(self)
    }
  )
)
