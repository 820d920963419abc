#' @md
#' *a* **b** _c_ __d__ ***e*** foo******bar*********baz
#' *foo**bar* and snake_case_name and a*b*c and *\code{x}*
#' [fun()] [text][ref] [t][\code{x}] [a [b] c](u) **[a**](u)
#' *a
#' b* then [a
#' b](u) and [a](
#' u) and `a
#' b` and <span
#' class="x">t</span> end
f <- 1
