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
