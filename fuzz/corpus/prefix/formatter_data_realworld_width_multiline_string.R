# line-width: 40
test_that("indentation", {
  expect_lint(trim_some("
    f <- function(aaaaaaaaaaaaaaaaaaaaaaaaaaaaa) {
      bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
    }
  "), "Indentation", linter)
  expect_lint(trim_some("
    x
  "), "Indentation", linter)
})
x <- paste0("first
a line much longer than the width of forty columns
end", collapse = "")
y <- paste0("first
a line much longer than the width of forty columns
the last line is long", collapse = "", sep = "")
z <- glue(r"(
  a raw string line longer than the width of forty columns
)", .open = "<")
w <- list(`a quoted
name spanning lines, longer than forty columns
` = 1, b = 2)
v <- c("one
two", "the line between the two strings", "three
four")
