# line-width: 60
results <- lapply(files, function(x) {
  read_one_file(x, strip_white = TRUE, skip_empty_rows = FALSE)
})
purrr::map(paths, \(path) readLines(path, warn = FALSE, encoding = "UTF-8"))
lapply(files, function(x) x)
lapply(a_long_list_of_column_names, also_this, function(col) {{ col }})
