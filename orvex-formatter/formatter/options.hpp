// The values every part of the formatter shares: the options each caller
// passes, the context each formatting step receives, and the formatter's one
// error type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-formatter/formatter/ir.hpp"
#include "orvex-formatter/formatter/line_ending.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::ast {
class QuotedCode;
} // namespace orvex::ast

namespace orvex::formatter {

/// What every caller of the formatter passes; read-only, copied freely. The
/// widths are not validated here (the configuration accepts 1 to 1000); the
/// largest value stands for an unlimited width.
struct FormatOptions {
  /// Widest line in characters (Unicode scalar values).
  std::uint64_t line_width = 80;
  /// Spaces per indentation level.
  std::uint64_t indent_width = 2;
  LineEnding line_ending = LineEnding::Auto;
  /// Reflow roxygen comment blocks; when false they are copied as written.
  bool roxygen = true;

  friend bool operator==(const FormatOptions &, const FormatOptions &) = default;
};

/// What every formatting step receives besides its node. Built once per
/// formatting run, passed by const reference and never changed; the arena
/// it names is where the run's layout is built.
struct FormatContext {
  FormatOptions options;
  /// When set, the comment token with exactly this span is an ordinary
  /// comment: neither a skip-file marker nor the edge of a directive region.
  std::optional<cst::TextSpan> ignored_directive;
  /// The layout arena of the run; it outlives every step of it.
  IrArena &arena;
  /// The quoted regions of the file (its own capturing functions included),
  /// where code is data and no layout changes its parse tree; when null,
  /// only quoting calls and formulas are quoted.
  const ast::QuotedCode *quoted = nullptr;
};

/// The formatter's one error. The first one met ends the whole formatting
/// run and reaches the caller unchanged; no partial output is returned.
struct FormatError {
  /// The parse reported diagnostics; only parseable input is formatted.
  /// `line` and `column` (1-based, 0 when unknown) and `message` describe
  /// the first diagnostic, so a user can go straight to it.
  struct ParseDiagnostics {
    std::size_t count = 0;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string message = {};
    friend bool operator==(const ParseDiagnostics &, const ParseDiagnostics &) = default;
  };
  /// An element of a kind the formatter has no layout for; `text` is its
  /// source text.
  struct Unsupported {
    cst::CstKind kind = cst::CstKind::ERROR;
    std::string text;
    friend bool operator==(const Unsupported &, const Unsupported &) = default;
  };
  /// A line, slot or construct without the shape its rule expects. `text`
  /// is source text (possibly several elements' run together, or empty);
  /// `label` is a static string naming the slot ("line expression").
  struct Ambiguous {
    std::string text;
    std::string_view label;
    friend bool operator==(const Ambiguous &, const Ambiguous &) = default;
  };

  std::variant<ParseDiagnostics, Unsupported, Ambiguous> value;

  FormatError(ParseDiagnostics error)
      : value(std::move(error)) {}                            // NOLINT: each variant is an error
  FormatError(Unsupported error) : value(std::move(error)) {} // NOLINT
  FormatError(Ambiguous error) : value(std::move(error)) {}   // NOLINT

  friend bool operator==(const FormatError &, const FormatError &) = default;
};

/// A formatting step's result: its value or the first `FormatError`.
template <typename T> using FormatResult = std::expected<T, FormatError>;

/// The `ParseDiagnostics` error of a parse of `text` that reported
/// `errors` (not empty), placed at the first of them.
FormatError parse_failure(std::string_view text, const std::vector<cst::ParseError> &errors);

/// "unexpected ')'", then " (and 1 more error)" or " (and N more errors)"
/// when there are more: the first diagnostic and how many follow it.
std::string parse_diagnostics_summary(const FormatError::ParseDiagnostics &error);

/// The whole message of an error:
/// - "input does not parse at line 3, column 5: unexpected ')' (and 2 more errors)"
///   ("input does not parse (2 errors)" when the place is unknown)
/// - "unsupported construct for formatter: ERROR near %foo" (the kind's name, then the text)
/// - "ambiguous construct for formatter (line expression): x y" (the label, then the text)
std::string format_error_display(const FormatError &error);

} // namespace orvex::formatter
