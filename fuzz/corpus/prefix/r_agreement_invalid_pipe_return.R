x |> return()
