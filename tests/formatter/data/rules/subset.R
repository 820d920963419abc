x [ i ]
x[[ "a" ]]
m[ , 2]
a[, , 1]
m[1, ]
x[]
x[1, , ]
df[i, j = 1]
df[i, j = ]
dt[, {
  a
  b
}, by = g]
x[{
  a
  b
}]
x[# c
, 1]
x[1, # c
  2]
x[# a
  # b
  1]
x[1 # a
  , 2]
x[{{ col }}]
x[i = {{ col }}]

# A comment after an argument that holds comments of its own follows it,
# so the comments keep their order.
t[u[ # inner
  1] # after
]
