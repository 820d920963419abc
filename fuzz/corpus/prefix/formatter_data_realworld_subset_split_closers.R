# line-width: 40
# A `[[` closed by two separate `]`, as R allows.
a[[2] ]
b <- a[[
  2
]
]
x[[y[[1] ]] ]
f(a[[1] ], b)
x[a[[1] ]]
value <- lst[["name"]  # the name
]
nested <- outer[[inner[[i] ]]
# between
]
