// What the binding rules ask of the project around a file: whether a name
// is defined or read where the file's view of the project reaches, and
// whether the file is one of a package's `R/` sources.
#pragma once

#include <string_view>

#include "src/linter/rule.hpp"
#include "src/project_graph/project_graph.hpp"

namespace orvex::linter::rules::correctness {

/// True when the project reaches the top-level `name` from outside the file:
/// some file able to see this one reads it, or the package exports it. One
/// pair of enclosing backticks is removed first.
bool name_defined_anywhere(const project_graph::Visibility &visibility, std::string_view name);

/// True when the context knows the package enclosing the file and the file
/// sits directly in a directory named `R`.
bool in_package_r_directory(const RuleContext &context);

} // namespace orvex::linter::rules::correctness
