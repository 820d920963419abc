f("a
b", c)
x <- paste0("line one
line two", y)
function(a = "x
y") a
function(a = "x
y", # why
  b) a
