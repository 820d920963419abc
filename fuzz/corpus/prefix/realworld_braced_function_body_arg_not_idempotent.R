# Formatting this file twice gives two different results: the function body
# gains braces in the first run, and only the second run hugs the function
# argument.
lapply(y, function(l) if (!is.null(l)) slot(l, "ssssssssssssssssssssssssssssssssssssssssssssssssss"))
