// The parts of the `undeclared-dependency` rule (which flags package code that reaches a package
// its DESCRIPTION does not declare) that other files use; the rule itself is declared by its
// factory in src/linter/rule_factories.hpp.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

/// The twelve packages shipped with R that a package may use undeclared;
/// `methods` and `stats4` are not among them.
bool is_r_base_package(std::string_view name) noexcept;

/// Argument texts that stand for a variable holding a package name (`pkg`,
/// `package`, ...) rather than for a package.
bool is_package_variable_name(std::string_view name) noexcept;

/// Whether `dependencies` lists `name`, compared exactly.
bool contains_name(std::span<const project::description::DescriptionDependency> dependencies,
                   std::string_view name) noexcept;

/// The value of the `n`-th argument without a name (from 0); named
/// arguments are passed over wherever they stand. Null when there is none.
cst::CstElement positional_argument_value(cst::CstNode call, std::size_t n) noexcept;

/// The package a loading call names and the argument value naming it; none
/// for any other call, for `character.only = TRUE`, and for an argument that
/// is not a literal package name.
std::optional<std::pair<std::string_view, cst::CstElement>>
required_package_name(cst::CstNode call) noexcept;

/// The finding on `element` for the undeclared package `name`, which a
/// loading call (`from_call`) or a namespace access reaches.
LintDiagnostic undeclared_dependency_diagnostic(std::string_view name, cst::CstElement element,
                                                bool from_call);

} // namespace orvex::linter::rules::packaging
