f(a # c
b)
x <- - # c
1
repeat # a comment is not a body
