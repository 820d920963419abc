# line-width: 30
# `?` binds less tightly than the keyword constructs: the braces the
# formatter gives a body stand before the `?`, never around it.
if (a) b ? c
x <- if (a) b else c ? d
f <- function(x) x ? y
while (a) b ? c
for (i in seq_len(n)) total <- total + i ? topic
repeat b ? c
g(if (a) b ? c, while (a) b ? c)
?x <- y
a ? b -> c
(for (i in x) a
+ b)
