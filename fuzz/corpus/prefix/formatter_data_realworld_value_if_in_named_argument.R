tab <- function(file, prefix) {
  li(class = if (tolower(file) %in% c("app.r", "server.r", "ui.r")) "active" else "", a(href = paste0("#", file), prefix))
}
