type <- switch(kind, a = , b = "letter", "1" = { warning("number"); "digit" }, stop("unknown kind: ", kind))
