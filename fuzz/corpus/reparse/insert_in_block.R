g <- function() {@<@|
  z@>
}
