x<-1
y=2
1->x
2 ->> y
z <<- 3
x := 1
x <- # why
  compute()
x <-
  # first
  # second
  compute()
value <- some_function_name(first_argument, second_argument, third_argument, fourth_argument)
x <- {{ y }}
x <- {{y}}
