f <- function(x) {
  y <- 1
  # and print them
  for (i in x) print(i)
}
y <- 1
# first
# and print them
for (i in x) print(i)
# first
# then wait
while (x) g()
# first
# and then check
if (x) h()
