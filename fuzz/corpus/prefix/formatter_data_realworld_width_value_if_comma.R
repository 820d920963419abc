# line-width: 40
f(if (condition) aaaaaaaa else bbbbbbbbb, y)
f(if (condition) aaaaaaa else bbbbbbbbb, y)
f(xxxx = if (cond) aaaa else bbbbbbbbbbb, y)
f(xxxx = if (cond) aaaa else bbbbbbbbbb, y)
f(y, if (condition) aaaaaaa else bbbbbbbbbb)
ggggg(hhhh(x = if (cond) aaaaaa else bbbbbbbbbb, w), z)
ggggg(hhhh(if (cond) aaaaaaa else bbbbbbbbb), z)
xxxxxxx[if (condition) aaaaaaaa else bbbbbbbbb, 1]
y <- (if (condition) aaaaa else bbbbbbbb)
y <- (if (condition) aaaaa else bbbbbbb)
