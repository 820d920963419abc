# line-width: 60
eta <- etastart %||% {
  eval(family$initialize)
  mustart
}
merged <- data %>% {
  rbind(.[1, ], .[-1, ])
}
data %>% dplyr::filter(keep) %>% {
  plot(.$x, .$y)
  invisible(.)
} %>% summary()
cleaned <- data |> subset(ok) %||% {
  warning("no rows")
  data
}
handler <- getOption("handler") %||% function(x) {
  message(x)
  invisible(x)
}
fallback <- getOption("fallback") %||% function(x) x
plot <- ggplot(data, aes(x, y)) + geom_point() + {
  if (smooth) geom_smooth()
}
plot <- ggplot(data, aes(x, y)) + geom_point(size = 2) + geom_line() + {
  if (smooth) geom_smooth()
}
model <- y ~ {
  x + z
}
result <- a + {
  b
} + c
value <- x %||% # fallback
  {
    default
  }
