// Signature help: the signature of the function whose call surrounds an
// offset, from the installed-package index (found as hover finds it), and
// the formal the cursor stands at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/ide/help.hpp"

namespace orvex::ide {

/// One formal's place in the label, in bytes of the label ([start, end)),
/// and its documented description.
struct SignatureParameter {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::optional<std::string> documentation;
  friend bool operator==(const SignatureParameter &, const SignatureParameter &) = default;
};

struct SignatureHelpResult {
  /// `name(a, b = default)`, or the help's usage for an entry without
  /// formals.
  std::string label;
  /// Markdown: the help's title and description.
  std::optional<std::string> documentation;
  /// One per formal; empty without formals.
  std::vector<SignatureParameter> parameters;
  /// The formal the cursor stands at, counted from 0.
  std::optional<std::uint32_t> active_parameter;
  friend bool operator==(const SignatureHelpResult &, const SignatureHelpResult &) = default;
};

/// How a supplied argument name finds its formal: the formal of exactly that
/// name, else the one formal before the first "..." it is a prefix of.
struct ArgumentMatch {
  enum class Kind : std::uint8_t { Matched, Ambiguous, Unmatched };
  Kind kind = Kind::Unmatched;
  std::uint32_t index = 0;
  friend bool operator==(const ArgumentMatch &, const ArgumentMatch &) = default;
};
ArgumentMatch match_argument_name(std::string_view name, std::span<const std::string_view> formals);

/// The signature help at `offset` (clamped to the text): the innermost call
/// around it, unless the offset lies past that call's closing parenthesis;
/// none when the callee has no entry with formals or usage.
std::optional<SignatureHelpResult> signature_help_at_offset(const HelpContext &context,
                                                            std::uint32_t offset);

} // namespace orvex::ide
