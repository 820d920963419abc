x[[1]][2]
y$a$b@c
z[ , 1, drop = FALSE]
m[[i]][[j]]
