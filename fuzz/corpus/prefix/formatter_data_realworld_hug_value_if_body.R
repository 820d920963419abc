# line-width: 44
levels <- lapply(cols, function(col) if (is.factor(col)) col else as.factor(col))
