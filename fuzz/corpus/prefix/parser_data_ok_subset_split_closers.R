# A `[[` closed by two separate `]`, with blanks, line breaks or comments
# between them.
a[[2] ]
a[[
  2
]
]
a[[2]
# between
]
a[[1]
#' roxygen between
]
x[[y[[1] ]] ]
x[[y[1] ]]
x[[y[1]] ]
x[a[[1] ]]
f(a[[1] ], b)
a[[i = ] ]
