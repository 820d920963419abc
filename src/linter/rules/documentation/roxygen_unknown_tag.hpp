// `roxygen-unknown-tag`: a roxygen tag that roxygen2 does not understand.
#pragma once

#include <memory>
#include <string_view>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::documentation {

/// True when roxygen2 understands the tag `name` (no `@`, case-sensitive).
bool is_known_roxygen_tag(std::string_view name) noexcept;

} // namespace orvex::linter::rules::documentation
