// The lint run's errors, as the command drivers name them.
#pragma once

#include "src/linter/check/lint_error.hpp"

namespace orvex::commands {

using LintCommandError = linter::check::LintError;
using linter::check::display_lint_error;
using linter::check::lint_error_from_discovery;

} // namespace orvex::commands
