# line-width: 40
result <- lapply(items, function(item) {
  vapply(item, function(x) {
    x * 2
  }, numeric(1))
})
outer(inner(deeper(deepest(argument_one, argument_two))))
f(g(h = function(x) {
  x
}))
x[[i]][[j]] <- list(alpha = 1, beta = list(gamma = 2, delta = 3))
((x # a
) # b
)
x <- {{ a + function() {
  y
  z
} }}
