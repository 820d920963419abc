fit <- lm(mpg ~ wt + hp + wt:hp, data = mtcars)
coefs <- mtcars |>
  subset(cyl > 4) |>
  transform(ratio = hp / wt) |>
  (\(d) d[order(d$ratio), ])()
model <- y ~ x1 + x2 + I(x3^2) - 1
one_sided <- ~ group
res <- stats::aggregate(mpg ~ cyl, data = mtcars, FUN = mean)
utils:::head.default
x <- c(a = 1, `b c` = 2, "d" = 3)
x[["a"]] <- x["b c"] %% 2
names(x)[[2]] <- 'renamed'
lst <- list(a = list(b = list(c = 1)))
lst$a$b$c <- lst[["a"]][["b"]][["c"]] + 1
f <- function(x) UseMethod("f")
f.default <- function(x) {
  NextMethod()
}
