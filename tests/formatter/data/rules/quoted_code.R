# Quoted code is data: no body gains or loses braces there.
e1 <- quote(for (x in y) NULL)
e2 <- quote(function() { 1 })
e3 <- quote(function(x) x)
e4 <- bquote(if (.(a)) b else c)
e5 <- substitute(while (x) y)
e6 <- expression(repeat break, if (a) { b } else c)
e7 <- alist(f = function() { 1 }, g = function(x) x)
e8 <- rlang::expr(if (a) b)
e9 <- rlang::exprs(a = for (i in x) i, b = function() { 2 })
e10 <- quo(if (a) b else if (c) d else e)
e11 <- quos(if (a) if (b) c else d)
f1 <- y ~ if (a) b
f2 <- ~ function(x) { x }
f3 <- lm(y ~ function() { x }, data = d)
# Statements in a quoted block keep their bodies as written.
b1 <- quote({
  if (a) b
  if (a) { b } else c
  for (i in x) i
  g <- function() { 1 }
})
# Nested: a quote inside a function inside a quote, and outside quoted
# code a function whose body quotes.
n1 <- quote(function() quote(function() { 1 }))
n2 <- function() quote(function() { 1 })
n3 <- function() { quote(x) }
# Comments between a header and an unbraced body stay there.
c1 <- quote(function(x) # why
  x)
c2 <- quote(for (i in x) # each
  i)
c3 <- quote(while (TRUE) # forever
  # and ever
  next)
i1 <- quote(if (a) # then
  b)
i2 <- quote(if (a) b # then
  else d)
i3 <- quote(if (a) b else # else
  d)
i4 <- quote({
  if (a) b
  # before else
  else if (c) d else e
})
i5 <- quote(if (a) # then
{ b } else c)
# A function of the file that captures its argument's code.
capture <- function(code) substitute(code)
k1 <- capture(for (i in 1) NULL)
# Long quoted code breaks inside its calls, never by adding braces.
l1 <- quote(if (some_condition_that_is_long) do_something_with(argument_one, argument_two) else fallback_value)
l2 <- quote(function(first_argument, second_argument) combine(first_argument, second_argument, more))
# Outside quoted code the rules stay.
if (a) b
for (x in y) NULL
g <- function() { 1 }
