#' @keywords internal
"_PACKAGE"

#' @importFrom rlang abort
NULL
