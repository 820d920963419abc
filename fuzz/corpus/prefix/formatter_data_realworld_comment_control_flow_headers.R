if(TRUE # c
)NULL
if # c
(TRUE)NULL
if(TRUE)NULL else # c
 NULL
for (i in x) # c
  f(i)
for # c
(i in x) f(i)
for (i # c
 in x) f(i)
while (x # c
) f()
function(x) # c
 x
check <- function(x) {
  if # before the condition
  (is.null(x)) return(NULL)
  y <- if # in a value
  (x) 1 else 2
  if (a) b else if # in a ladder
  (c) d
  z <- for # in a value
  (i in x) f(i)
  g <- function # before the parameters
  (x) x
}
