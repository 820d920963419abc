// The fixed facts of a lint rule: its id, group, default state, severity,
// the syntax kinds it visits, the fixes it can offer, and its documentation.
//
// Each rule declares one `RuleMetadata` constant beside its checks and hands
// it to the rule interface it implements, which answers every question about
// the rule from it. The registry, the rule set and the rules document all
// read these values, so a fact about a rule is written exactly once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "orvex-parser/cst/kind.hpp"
#include "src/linter/diagnostic.hpp"

namespace orvex::linter {

/// The groups of the registry, in registry order.
enum class RuleCategory : std::uint8_t {
  Correctness = 0,
  Suspicious = 1,
  Readability = 2,
  Performance = 3,
  Documentation = 4,
  Packaging = 5,
  Meta = 6,
};

/// "correctness", "suspicious", ...
std::string_view category_name(RuleCategory category) noexcept;

/// A worked example: a caption and code the rule flags.
struct RuleExample {
  std::string_view caption;
  std::string_view code;
};

/// The `[compat]` floors under which a rule's examples run.
struct ExampleCompat {
  std::optional<std::string_view> r = {};
  std::optional<std::string_view> roxygen2 = {};
};

/// A file the examples need beside the code, such as a DESCRIPTION.
struct ExampleFile {
  std::string_view path;
  std::string_view content;
};

/// The applicabilities a rule's fixes can have, for `RuleMetadata::fixes`.
inline constexpr std::array kSafeFixes{Applicability::Safe};
inline constexpr std::array kUnsafeFixes{Applicability::Unsafe};
inline constexpr std::array kSafeAndUnsafeFixes{Applicability::Safe, Applicability::Unsafe};

/// What a value a rewrite acts on must be for the rewrite to keep what the
/// code does. A rule offers a Safe fix only where it proves, from how the
/// operand is built, that the operand is of one of the kinds its metadata
/// lists; the fix oracle checks each rewrite in R over exactly those kinds.
/// "Plain" means without a class attribute of its own: a classed value may
/// dispatch to a method that returns anything.
enum class OperandKind : std::uint8_t {
  /// `TRUE`, `FALSE` or `NA`: what `is.null()`, `missing()` or `&&` return.
  LogicalScalar,
  /// One plain number (integer or double, `NA` and `NaN` included), as
  /// `length(x)` and `nargs()` return where no `length` method is defined.
  NumericScalar,
  /// A plain logical vector of any length, zero included, names kept.
  Logical,
  /// A plain character vector, `NA_character_` and invalid UTF-8 included.
  Character,
  /// Any atomic vector of base R: plain logical, integer, double, complex,
  /// raw or character, with names or dimensions, and base R's own atomic
  /// classes (factor, `Date`, `POSIXct`, `difftime`).
  Atomic,
  /// A list, a data frame, `NULL` or a `POSIXlt`.
  List,
  /// Any value at all: also functions, environments, symbols, expression
  /// vectors and objects of classes with methods.
  Any,
  /// The rewrite acts on no R value: a loop header, a comment, a field of a
  /// DESCRIPTION file, a literal.
  NoOperand,
};

/// "logical-scalar", "numeric-scalar", ...
std::string_view operand_kind_name(OperandKind kind) noexcept;

/// What the findings a rule's `check_node` makes at an element may depend
/// on. The server keeps the findings of `TopLevelExpression` rules per
/// top-level expression and, after an edit, checks again only the
/// expressions whose text changed, so the claim must hold on every input.
enum class RuleReach : std::uint8_t {
  /// Anything: the semantic model, the package index, the project, the
  /// file's text or other top-level expressions.
  File,
  /// The subtree of the top-level expression holding the element, and the
  /// kinds of its ancestors (the root is always `ROOT`): no scope,
  /// binding, package, setting, path, text or sibling outside it. Its
  /// findings and fixes lie inside that expression.
  TopLevelExpression,
  /// As `TopLevelExpression`, and besides what the name questions of
  /// `rule_queries.hpp` answer (`is_locally_bound_at` and the
  /// `*resolve*_to_default_package` ones) and the package provider: those
  /// read the file's names, the names it binds in any scope, the packages
  /// it attaches, and which reads of the expression have a binding in
  /// their scope chain. Nothing else of the semantic model is read.
  TopLevelExpressionAndNames,
};

inline constexpr std::array kNoOperand{OperandKind::NoOperand};
inline constexpr std::array kAnyOperand{OperandKind::Any};

/// Everything fixed about one rule. A value lives for the whole program (a
/// namespace-scope constant); the rule objects and the registry point at it.
struct RuleMetadata {
  std::string_view id;
  RuleCategory category;
  bool default_enabled = true;
  Severity severity = Severity::Warning;
  /// The R syntax kinds (nodes or tokens) whose elements reach an R rule's
  /// `check_node`; empty for a rule that reads whole files.
  std::span<const cst::CstKind> kinds = {};
  /// The DCF kinds (raw values) whose elements reach a DESCRIPTION rule's
  /// `check_node`.
  std::span<const cst::RawKind> dcf_kinds = {};
  /// The applicabilities the rule's fixes can have; empty when its findings
  /// never carry a fix.
  std::span<const Applicability> fixes = {};
  /// The operand kinds the rule's Safe rewrites hold for; required of every
  /// rule whose fixes can be Safe.
  std::span<const OperandKind> holds_for = {};
  /// What the findings of `check_node` read; `File` unless the rule's code
  /// reads nothing outside the top-level expression it looks at.
  RuleReach reach = RuleReach::File;
  /// Markdown; the first sentence says what the rule flags.
  std::string_view description;
  std::span<const RuleExample> examples;
  /// Rules enabled beside this one when its examples are checked.
  std::span<const std::string_view> example_extra_rules = {};
  ExampleCompat example_compat = {};
  std::span<const ExampleFile> example_files = {};
};

} // namespace orvex::linter
