# line-width: 40
f()
f( )
f(
)
f(,)
f(x)
f(g(x, y))
f(g(first_argument, second_argument, third))
f(x = g(a))
f(function(x) x)
f(\(x) x)
f(g())
f(pkg::g(a))
f(a$b)
f(x$g(a))
f(x = )
f(a, )
f(x = , y)
f(a, x = )
some_function(first_argument, second_argument)
lapply(l, function(x) {
  x + 1
})
lapply(l, FUN = function(x) {
  x + 1
})
f(x = {
  a
  b
})
tryCatch(expr, error = function(e) NULL, finally = function() close(con))
lapply(x, function(i) i)
lapply(cols, function(col) {{ col }})
tribble(~a, ~b, 1, 2)
