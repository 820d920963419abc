# Formatting this file twice gives two different results: the first run
# does not hug the function argument, the second run does.
f(x, function(y) {
  g(if (cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc) 1 else 2)
})
