alpha(1)
