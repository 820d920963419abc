long_function_name(argument_one = 1, argument_two = "two", argument_three = c(1, 2, 3), four = list())
