// Static matching of a call's actual arguments to a function's formals, the
// way R's argument matching binds them when the call is evaluated: first by
// exact name, then by unique partial name, then by position. Only the names
// are looked at; the values are never evaluated, so a call whose arguments
// come from `do.call` or a spliced list is matched as written.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::semantic {

/// One entry per actual argument: the formal it binds to (a view into `formals`), or none.
///
/// `actual_names` holds the name of each actual in source order, none for an
/// unnamed one: `f(1, b = 2)` is {none, "b"}. The first formal "..." is the
/// three dots; the formals before it are the leading ones. Earlier actuals
/// win at every step:
///  1. A named actual binds to the first free formal of exactly its name,
///     wherever it stands; an actual named "..." never binds the dots.
///  2. A named actual still unbound binds to the one free leading formal its
///     name is a prefix of: with formals (method, mode), `me =` binds
///     `method`, while `m =` is ambiguous and binds nothing. Formals after the
///     dots must be named in full.
///  3. Each unnamed actual binds to the first free leading formal; once none
///     is left, it and every later unnamed actual bind nothing (R would pass
///     them in the dots, or reject them as unused). A named actual that
///     bound nothing is never bound by position.
/// An actual that binds nothing is none; with no formals every entry is.
/// Nothing fails: R's errors (an unused argument, a formal matched twice) are
/// left to the caller, who sees them as entries that are none.
std::vector<std::optional<std::string_view>>
match_call_arguments(std::span<const std::optional<std::string_view>> actual_names,
                     std::span<const std::string_view> formals);

/// The formal matched by the actual at `position` (copied), or none when it matched nothing or
/// position >= number of actuals.
std::optional<std::string>
match_call_argument(std::span<const std::optional<std::string_view>> actual_names,
                    std::span<const std::string_view> formals, std::size_t position);

/// The positions of the actuals that R rejects with "formal argument "x"
/// matched by multiple actual arguments", in ascending order.
///
/// R matches in two passes before positions, each walking the formals:
///  1. Exact names: a formal that a second actual names exactly is an error,
///     wherever the formal stands (`paste("a", sep = "", sep = "-")` fails:
///     `sep` comes after the dots, but names it in full twice).
///  2. Partial names, only for the formals before the dots that no actual
///     named exactly: a second still unmatched actual whose name is a prefix
///     of the formal is an error. With formals (abc, ...), `a = 1, a = 2`
///     fails on `abc`; with (..., abc) both go to the dots and R accepts
///     the call, and with (xy, z), `x = 1, x = 2, xy = 3` binds `xy`
///     exactly, so the two `x` are only unused.
/// R stops at the first error; every actual that would fail is listed.
/// Empty with no formals.
std::vector<std::size_t>
actuals_matching_taken_formal(std::span<const std::optional<std::string_view>> actual_names,
                              std::span<const std::string_view> formals);

} // namespace orvex::semantic
