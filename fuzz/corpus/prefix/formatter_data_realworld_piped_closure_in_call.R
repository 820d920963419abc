result <- data |> split(data$group) |> lapply(function(part) { part$value <- part$value / sum(part$value); part }) |> do.call(what = rbind)
