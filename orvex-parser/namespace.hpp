// A package's `NAMESPACE` file: R syntax made of directive calls such as
// `export(f)`, `importFrom(pkg, g)` or `S3method(print, cls)`, possibly
// inside `if` statements and braces. `parse_namespace` parses the text with
// the R parser and checks each statement: a call with a known directive name
// is accepted, a call with any other name is an unsupported directive, and
// anything else is not a directive. The arguments are not examined; readers
// of exports walk `directive_statements` and read the calls they need.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::ns {

/// The directive a call names. Names are compared exactly, case included.
enum class NamespaceDirectiveKind : std::uint8_t {
  Export = 0,             // export
  ExportPattern = 1,      // exportPattern
  ExportClassPattern = 2, // exportClassPattern
  ExportClass = 3,        // exportClass
  ExportClasses = 4,      // exportClasses
  ExportMethods = 5,      // exportMethods
  Import = 6,             // import
  ImportFrom = 7,         // importFrom
  ImportClassFrom = 8,    // importClassFrom
  ImportClassesFrom = 9,  // importClassesFrom
  ImportMethodsFrom = 10, // importMethodsFrom
  UseDynLib = 11,         // useDynLib
  S3Method = 12,          // S3method
  None = 13,              // any other name
};

enum class NamespaceStatementKind : std::uint8_t {
  OtherNode = 0,     // a node that is not a directive call
  StrayToken = 1,    // a token at statement level
  DirectiveCall = 2, // a `CALL_EXPR` whose callee is an identifier or a string
};

/// One statement of a `NAMESPACE` file, after assignments, `if` branches and
/// braces have been looked through.
struct NamespaceStatement {
  NamespaceStatementKind kind = NamespaceStatementKind::OtherNode;
  cst::CstElement element;
  /// What diagnostics about the statement cover: the element's own range,
  /// or, for a statement reached through `x <- …`, the whole assignment.
  cst::TextSpan span;
};

/// Parses and checks a `NAMESPACE` text. The tree is the R parser's (roxygen
/// markdown off); the diagnostics are the parser's plus "expected a
/// NAMESPACE directive" over a statement that is no directive call and
/// "unsupported NAMESPACE directive" over the callee of a call with another
/// name, each left out where a diagnostic already overlaps its range; all
/// sorted stably by start and then end offset. Never fails on bad input.
cst::ParseResult parse_namespace(std::string_view text);

/// What an `if` condition of a `NAMESPACE` can be known to say besides a
/// literal: with `os_type` ("unix", "windows"), the platform of the R that
/// loads the namespace, a comparison of `.Platform$OS.type` or
/// `tools:::.OStype()` with a string by `==` or `!=`. Without it, such a
/// condition is unknown and both branches count (a package read for every
/// platform).
/// With `r_version` ("4.2.2"), the version of that R, a comparison of
/// `getRversion()` with a version string is known too.
struct NamespaceConditions {
  std::optional<std::string_view> os_type;
  std::optional<std::string_view> r_version;
};

/// The statements under `root`, in text order. `#'` blocks, comments,
/// blank lines and semicolons give none.
std::vector<NamespaceStatement> directive_statements(cst::CstNode root,
                                                     const NamespaceConditions &conditions = {});

/// Appends the statements of `element` to `out`: a call, an assignment by
/// `<-` or `=` (its value, with the assignment's range), the branches of an
/// `if` (only the one a known condition selects: `if (FALSE)`, `F` or `0`
/// gives its `else` alone, `if (TRUE)` its then-branch alone, and so does a
/// platform test that `conditions` decides), the statements of a `{ }`
/// block; `span_override`, when given, is the range every statement found
/// gets. Walks with an explicit stack, so any nesting depth is fine.
void flatten_statement(cst::CstElement element, std::optional<cst::TextSpan> span_override,
                       std::vector<NamespaceStatement> &out,
                       const NamespaceConditions &conditions = {});

/// The directive `name` spells, or `None`.
NamespaceDirectiveKind directive_kind(std::string_view name) noexcept;

} // namespace orvex::ns
