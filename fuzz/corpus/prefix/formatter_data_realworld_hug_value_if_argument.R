# line-width: 42
f(x, function(y) {
  g(if (aaaa) bbbbbbbbbbbbb else ccccccccc, a)
})
