#' - item
#' lazy
#' @md
f <- function(x) x

#' - item
#' > quote
#' @md
f <- function(x) x

#' para
#' 2. two
#' @md
f <- function(x) x

#' para
#' 1. one
#' @md
f <- function(x) x

#' para
#' -
#' @md
f <- function(x) x

#' 1. a
#' 2) b
#' @md
f <- function(x) x

#' * a
#' - b
#' @md
f <- function(x) x

#' 1. a
#' 2. b
#' @md
f <- function(x) x

#' -   a
#'     - b
#' @md
f <- function(x) x

#' -   a
#'    - b
#' @md
f <- function(x) x

#' 10. a
#'      b
#' @md
f <- function(x) x

#' 10.   c
#'      - d
#' @md
f <- function(x) x

#' 100.  a
#'
#'     2. b
#' @md
f <- function(x) x

#' -
#'
#'    text
#' @md
f <- function(x) x

#' - a
#'
#' - b
#' @md
f <- function(x) x

#' - a
#'
#'        code
#' @md
f <- function(x) x

#' - a
#'        lazy
#' @md
f <- function(x) x

#' - a
#' <div>
#' @md
f <- function(x) x

#' -      code
#' @md
f <- function(x) x

#' -
#'         code
#' lazy
#' @md
f <- function(x) x

#' - Title
#'   ===
#' @md
f <- function(x) x

#' - - a
#'      b
#' @md
f <- function(x) x

#' -
#'   - x
#'
#'   para
#' @md
f <- function(x) x

#' - y
#'    - x
#'
#'    para
#' @md
f <- function(x) x

#' - a
#' @param x y
#' @md
f <- function(x) x

#' - a
#'    ```
#'    code
#'       ```
#'    ```
#' @md
f <- function(x) x

#' - a
#'    ```
#'    code
#'      ```
#' after
#' @md
f <- function(x) x
