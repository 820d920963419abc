h <- function(x) {
  if (x) {
    @<x + 1@|r"(raw)"@>
  }
}
