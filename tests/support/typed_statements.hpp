// Statements that end-to-end tests type one character at a time, into the
// server and onto the command line: each prefix of each one is half-typed
// code that must be answered, linted and formatted without a fault.
#pragma once

#include <array>
#include <string_view>

namespace orvex::testing {

/// One statement per entry, without its line break. Among them: an `=`
/// that R refuses as a condition (its syntax error offers `==`), brackets
/// and strings left open on the way, a roxygen line, the native pipe and
/// lambda, a multibyte character in a string and a backquoted name.
inline constexpr std::array<std::string_view, 16> kTypedStatements = {
    "if (a = b) 1",
    "while (i = 1) i",
    "f <- function(x, y = 2) { x + y }",
    "x[[1]]$b <- \"s\"",
    "y <- paste0(x, \"a\")",
    "for (i in seq_len(n)) print(i)",
    "#' @param x a value",
    "x |> f()",
    "\\(x) x ? y",
    "if (x == NA) y else z",
    "repeat { if (done()) break }",
    "g <- function(...) list(...)[[\"k\"]]",
    "s <- c(`a b` = \"\xc3\xa9t\xc3\xa9\", d = 'q')",
    "d %>% dplyr::filter(v > 1) -> out",
    "function(x = y = 1) x",
    "h(a, b = , c) # note",
};

} // namespace orvex::testing
