# line-width: 30
lapply(a_very_long_list_name, function(x) {
  x + 1
})
f(a, b, c, d, e, f, g, h, i, j, k, l)
