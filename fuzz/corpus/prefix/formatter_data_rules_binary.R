# line-width: 40
x$y
a::b
a:::b
1:10
2^3
2**3
obj@x
x %in% y
a %o% b
a - b + c - d
a | b || c
a == b & c != d
y ~ x + z
alpha_name + beta_name + gamma_name + delta_name
first_value * second_value + third_value * fourth_value
a + # note
  b + c
a +
  # one
  # two
  b
(x # c
$y + 1)
f(x # c
$y, z)
(x # why
|> f())
(x # a
+ y)
