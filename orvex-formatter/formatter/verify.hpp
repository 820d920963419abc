// Verification of formatted output: it must parse without diagnostics, hold
// the same R syntax, the same ordinary comments and the same roxygen prose
// as the input, and come out of the formatter unchanged when formatted
// again.
//
// Syntax is compared on a flat sequence of events per tree, read from both
// trees in step so that no list of events is ever held: white space, line
// breaks, semicolons and comments are left out, roxygen blocks are left out
// whole, argument wrappers are flattened, a `[[` closed by two separate `]`
// reads as closed by `]]`, and a control-flow or function body may gain or
// lose its braces, except in quoted code (a quoting call's arguments, a
// formula, the arguments of a capturing function of the file), whose tree R
// keeps as data and which compares exactly. Comments are compared on their
// own list, and the prose of the roxygen blocks on its own sequence
// (`roxygen_prose.hpp`).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-formatter/formatter/options.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {

/// One entry of a tree's event sequence. The text views the tree's source, so
/// an event lives no longer than its tree. The span is shown in messages and
/// never compared.
struct SyntaxEvent {
  enum class Kind : std::uint8_t { Enter, Token, Leave };
  Kind kind = Kind::Enter;
  cst::CstKind syntax_kind = cst::CstKind::ERROR;
  /// The token's text; empty for `Enter` and `Leave`.
  std::string_view text;
  cst::TextSpan span;

  /// Equal variant, kind and, for tokens, text.
  [[nodiscard]] bool same_syntax(const SyntaxEvent &other) const noexcept {
    return kind == other.kind && syntax_kind == other.syntax_kind && text == other.text;
  }
};

/// "Enter(CALL_EXPR)", "Token(IDENT, \"x\")" or "Leave(CALL_EXPR)", then
/// " at " and the span as "start..end".
std::string syntax_event_display(const SyntaxEvent &event);

/// Why formatted output failed verification.
struct VerifyError {
  /// The input did not format (parse diagnostics included).
  struct Format {
    FormatError error;
    friend bool operator==(const Format &, const Format &) = default;
  };
  /// The output did not parse cleanly, or did not format again.
  struct Reformat {
    FormatError error;
    friend bool operator==(const Reformat &, const Reformat &) = default;
  };
  /// The output's syntax differs; the message names the first difference.
  struct SyntaxChanged {
    std::string message;
    friend bool operator==(const SyntaxChanged &, const SyntaxChanged &) = default;
  };
  /// The output's ordinary comments differ; the message names the first.
  struct CommentsChanged {
    std::string message;
    friend bool operator==(const CommentsChanged &, const CommentsChanged &) = default;
  };
  /// Formatting the output again changes it.
  struct NotIdempotent {
    friend bool operator==(const NotIdempotent &, const NotIdempotent &) = default;
  };
  /// The prose of the output's roxygen blocks differs (a word, the kind of
  /// a space, a paragraph break, or the list item a paragraph belongs to);
  /// the message names the first difference.
  struct RoxygenChanged {
    std::string message;
    friend bool operator==(const RoxygenChanged &, const RoxygenChanged &) = default;
  };

  std::variant<Format, Reformat, SyntaxChanged, CommentsChanged, NotIdempotent, RoxygenChanged>
      value;

  friend bool operator==(const VerifyError &, const VerifyError &) = default;
};

/// The whole message of a verification failure:
/// - `Format`: the formatter error's own message;
/// - `Reformat`: "formatted output failed verification: " and the error; for
///   a parse diagnostic "the output does not parse at line L, column C: ...",
///   placed in the formatted output;
/// - "formatter verification failed (formatted output changed R syntax): ..."
/// - "formatter verification failed (formatted output changed ordinary comments): ..."
/// - "formatter verification failed (non-idempotent output)";
/// - "formatter verification failed (formatted output changed roxygen documentation): ...".
std::string verify_error_display(const VerifyError &error);

/// Formats `text` and verifies the result; the formatted text, or the first
/// failing check. The same parse options serve both parses. A file marked to
/// be left unformatted comes back unchanged and verifies.
std::expected<std::string, VerifyError>
format_and_verify(std::string_view text, const FormatOptions &options,
                  const parser::core::ParseOptions &parse_options);

/// The message naming the first difference between the syntax of two trees,
/// "event {k}: input {event}, formatted {event}"; none when they match. Both trees are read in
/// step, so the comparison takes no memory in proportion to them.
std::optional<std::string> syntax_difference(cst::CstNode input, cst::CstNode output);

/// The message naming the first difference between the ordinary comments of
/// two trees, "comment {i}: input Some(\"...\"), formatted None"; none when
/// they match. Read in step, as `syntax_difference` reads.
std::optional<std::string> comment_difference(cst::CstNode input, cst::CstNode output);

/// A keyed 128-bit digest of a tree's syntax events, ordinary comments and
/// roxygen prose:
/// two trees with equal digests pass `compare_output_tree`, except with a
/// chance of 2^-128 that no input can raise, because the key is drawn at
/// random once per process. It lets a caller drop the input's tree before it
/// parses the output.
struct OutputFingerprint {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const OutputFingerprint &, const OutputFingerprint &) = default;
};

/// The digest of the tree under `root`.
OutputFingerprint output_fingerprint(cst::CstNode root);

/// Parses `formatted` and checks it against `input`, the tree of `text`:
/// diagnostics give `Reformat`, a changed syntax or comment the matching
/// error. `input` is dropped before the output is parsed, so that the two
/// trees are never held at once; `text` is parsed again only to name a
/// difference. The output's tree on success.
std::expected<cst::ParseResult, VerifyError>
verify_output_text(cst::ParseResult input, std::string_view text, std::string_view formatted,
                   const parser::core::ParseOptions &parse_options);

/// The syntax check, then the comment check, then the roxygen prose check
/// (`roxygen_prose_difference`) of `output` (the parsed formatted text)
/// against `input`: the first that fails, or none.
std::optional<VerifyError> compare_output_tree(cst::CstNode input, cst::CstNode output);

} // namespace orvex::formatter
