// The formals of the closures R's default packages put on the search path,
// compiled in from src/semantic/data/default_formals.txt (written by
// scripts/dump_default_formals from an R installation). Rules that match a
// call's arguments the way R does look the callee up here once they know it
// is the default packages' function. Primitives are not listed: R matches
// their arguments in C code, each in its own way.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace orvex::semantic {

/// The bytes of default_formals.txt as compiled in.
std::string_view embedded_default_formals_text() noexcept;

/// The formals of the default packages' closure `name` (backticks
/// stripped), in declaration order, "..." included; none for a name the
/// table does not list (a primitive, a function without named formals, no
/// function). The table is parsed on first use and shared; the views point
/// into the compiled-in text.
std::optional<std::span<const std::string_view>> default_package_formals(std::string_view name);

} // namespace orvex::semantic
