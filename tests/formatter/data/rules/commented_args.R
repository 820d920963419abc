f(a, # first
  b = 2,
  # own line
  c)
f(x # note
)
f(x, # note
  y)
f(x,
  # note
  y)
f(x = , # note
  y)
f(# only
)
f(# a
  # b
)
f(, , x # c
)
f(x, , y # c
)
f( # <1>
  x)
f(x, # <1>
  y)
f(# note
  x = 1)
f(x = # note
  1)
f(x # c
, y)
g(# <a>
  x)

# A `#'` line among arguments is a comment there: the comma goes before it.
f(a #' note
, b)
f(a = 1 #' note
, b)
f(a #' one
  #' two
, b)
f(a, #' note
  b)

# A comment after leading empty arguments stays on their line: on a line of
# its own a `#'` comment would open a roxygen block.
e(, #' note
  1)
e(,, # note
  y)

# A `#'` comment after the `=` of an argument with no value stays after it.
r(r = #' note
)
r(r = #' one
  #' two
, b)
