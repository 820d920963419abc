# Parses R files with R's own parser, as the reference for check.sh.
#
# Usage: Rscript r_parse.R LIST OUTPUT
#
# Each line of LIST is `FILE` or `FILE<TAB>REFERENCE`. For each line OUTPUT
# gets `FILE<TAB>VERDICT<TAB>DETAIL`, where VERDICT is `ok`, `error` (DETAIL
# is R's message) or, when a REFERENCE is given and both parse, `differs`
# (the two files parse to different expressions; DETAIL names the first
# top-level expression that differs). Before they are compared, rewrites that
# keep the meaning are undone on both sides: braces around a single
# expression are dropped and `=` assignment reads as `<-`, except inside
# quoted code and formulas, which are compared exactly.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L) {
  stop("usage: Rscript r_parse.R LIST OUTPUT")
}

one_line <- function(text) {
  text <- gsub("[\t\r\n]+", " ", text)
  substr(text, 1L, 300L)
}

read_code <- function(path) {
  lines <- readLines(path, warn = FALSE, encoding = "UTF-8")
  parse(text = lines, keep.source = FALSE, encoding = "UTF-8")
}

try_parse <- function(path) {
  tryCatch(read_code(path), error = function(e) e)
}

# Quoted code is data: R keeps its braces and its `=`, so the calls that
# quote their arguments, and formulas, are compared exactly as they stand.
quoting <- c("quote", "bquote", "substitute", "expression", "alist",
             "expr", "exprs", "quo", "quos", "~")

callee_name <- function(e) {
  f <- e[[1L]]
  if (is.call(f) && length(f) == 3L &&
      (identical(f[[1L]], as.name("::")) || identical(f[[1L]], as.name(":::")))) {
    f <- f[[3L]]
  }
  if (is.name(f)) as.character(f) else ""
}

normalize <- function(e) {
  if (is.call(e)) {
    if (callee_name(e) %in% quoting) {
      return(e)
    }
    if (identical(e[[1L]], as.name("{")) && length(e) == 2L) {
      return(normalize(e[[2L]]))
    }
    if (identical(e[[1L]], as.name("="))) {
      e[[1L]] <- as.name("<-")
    }
    for (i in seq_along(e)) {
      # Missing arguments (as in `x[, 1]`) are kept as they are.
      if (!identical(e[[i]], quote(expr = ))) {
        e[i] <- list(normalize(e[[i]]))
      }
    }
  } else if (is.pairlist(e) && length(e) > 0L) {
    for (i in seq_along(e)) {
      if (!identical(e[[i]], quote(expr = ))) {
        e[i] <- list(normalize(e[[i]]))
      }
    }
  }
  e
}

first_difference <- function(a, b) {
  if (length(a) != length(b)) {
    return(sprintf("%d top-level expressions instead of %d", length(b), length(a)))
  }
  for (i in seq_along(a)) {
    if (!identical(normalize(a[[i]]), normalize(b[[i]]))) {
      return(sprintf("top-level expression %d: %s", i, one_line(deparse(a[[i]])[1L])))
    }
  }
  ""
}

entries <- strsplit(readLines(args[[1L]], warn = FALSE, encoding = "UTF-8"), "\t", fixed = TRUE)
out <- file(args[[2L]], open = "w", encoding = "UTF-8")
for (entry in entries) {
  path <- entry[[1L]]
  parsed <- try_parse(path)
  if (inherits(parsed, "error")) {
    verdict <- c("error", one_line(conditionMessage(parsed)))
  } else if (length(entry) >= 2L) {
    reference <- try_parse(entry[[2L]])
    difference <- if (inherits(reference, "error")) "" else first_difference(reference, parsed)
    verdict <- if (nzchar(difference)) c("differs", difference) else c("ok", "")
  } else {
    verdict <- c("ok", "")
  }
  writeLines(paste(path, verdict[[1L]], verdict[[2L]], sep = "\t"), out)
}
close(out)
