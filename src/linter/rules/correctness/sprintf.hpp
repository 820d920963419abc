// The parts of the `sprintf` rule (which flags a literal `sprintf()` format that R rejects or that
// does not fit the arguments) that other files use; the rule itself is declared by its factory in
// src/linter/rule_factories.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// A format literal's text as R reads it: escape sequences decoded, and
/// whether one of them (`\x25`, `\45`, `\u0025`, ...) produced a `%`.
struct DecodedFormat {
  std::string text;
  bool escaped_percent = false;
};

/// Decodes the text between a string literal's quotes the way R reads the
/// escapes: `\x` with one or two hex digits, one to three octal digits,
/// `\u` (up to four hex digits) and `\U` (up to eight), either optionally in
/// braces, the control escapes `\a \b \f \n \r \t \v`, and a backslash
/// before any other character standing for that character.
DecodedFormat decode_format_literal(std::string_view contents);

/// What the conversions of one or more format strings reference.
struct FormatScan {
  /// The argument numbers referenced, from 1: by conversions, `*` widths and
  /// `*` precisions, explicit (`%2$s`, `*1$`) or in turn.
  std::set<std::uint64_t> referenced;
  /// Conversions read, `%%` not counted.
  std::size_t conversions = 0;
  /// The first conversion R rejects: "%" and the offending character, or
  /// "%<end>" when the text ends inside it.
  std::optional<std::string> invalid;
};

/// Reads the conversions of one decoded format into `scan`, as R's
/// `sprintf()` does: `%%` is a percent; a conversion is `%`, an optional
/// position `n$` (1 to 99), flags from ` #+-0`, a width (digits or `*`,
/// `*n$`), a precision (`.` then digits, `*` or `*n$`, or nothing) and one
/// of `aAdifeEgGosxX`; at most one `*` per conversion. Numbering starts at 1
/// for each format. Stops at the first invalid conversion.
void scan_format(std::string_view format, FormatScan &scan);

} // namespace orvex::linter::rules::correctness
