stats::median(x)
base:::internal_fun()
pkg::"name"
pkg::`name`
x |> base::return()
x |> (\(y) y + 1)()
x$`weird name`
