summarise_var <- function(data, var, by) {
  data |>
    dplyr::group_by({{by}}) |>
    dplyr::mutate({{ var }} := {{ var }} * 2, "{{ var }}_sd" := sd({{ var }})) |>
    dplyr::summarise({{ var }} := mean({{ var }}))
}
{{ var }} <- {{value}}
