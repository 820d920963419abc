f()
f(1, b = 2, ...)
f(,, x)
f(a, )
g(f
  (x))
x[1, , drop = FALSE]
x[[i]][[j]]
x[y[1]]
x[[y[1]]]
l$a$b(1)@slot
obj@field$sub
f("named" = 1, `quoted` = 2)
f(a = , b)
