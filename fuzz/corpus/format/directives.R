# orvex-format off
x   <-   1
# orvex-format on
f(  a )
# orvex-format skip
g(b,c)
