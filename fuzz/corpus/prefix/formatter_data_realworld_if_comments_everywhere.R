check <- function(x) {
  if (is.null(x)) # nothing given
    return(NULL)
  # a note before else
  else if (length(x) == 0) {
    stop("empty") # trailing after call
  } # after the brace
  else {
    # first inside else
    x
  }
}
