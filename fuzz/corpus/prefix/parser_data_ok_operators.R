a + b * c - d / e
-x^2 + !flag
a %in% b %% 2
x == y & y != z | !w
a && b || c
1:10
x ~ y + z
~ a
? help
a ^ b ^ c
2 ** 3
x |> f() |> g(y = 2)
