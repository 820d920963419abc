// Comment directives: ordinary comments that tell the formatter or the linter
// to stand down, as in `# orvex-lint skip undefined-symbol: generated code`.
//
// The parser keeps directives as plain `COMMENT` tokens; `parse_directive`
// reads the text of one comment and says whether it is a directive, a
// malformed directive, or an ordinary comment. The grammar is the same for R
// comments and for the comment lines of a `DESCRIPTION` file:
//
//   # orvex        <verb> [: reason]            every tool, every rule
//   # orvex-format <verb> [: reason]            the formatter
//   # orvex-lint   <verb> [rule] [: reason]     the linter (no rule after `on`)
//   # orvex-ignore [rule] [: reason]            older spelling of `orvex-lint skip`
//   # orvex-ignore-file [rule] [: reason]       older spelling of `orvex-lint skip-file`
//
// with <verb> one of `skip`, `off`, `on`, `skip-file`. Pairing `off` with
// `on`, and deciding what a `skip` covers, belong to the callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvex-parser/cst/tree.hpp"

namespace orvex::directive {

/// The tool a directive addresses.
enum class DirectiveScope : std::uint8_t {
  General = 0, // `orvex`
  Format = 1,  // `orvex-format`
  Lint = 2,    // `orvex-lint`, and the older `orvex-ignore`, `orvex-ignore-file`
};

/// What the directive asks for.
enum class DirectiveAction : std::uint8_t {
  Skip = 0,     // `skip`: the next statement
  Off = 1,      // `off`: from here to the next `on`
  On = 2,       // `on`: ends an `off` region
  SkipFile = 3, // `skip-file`: the whole file
};

/// What a directive says about lint rules.
enum class DirectiveRuleKind : std::uint8_t {
  Named,   // one rule id, as written
  Blanket, // no rule named, and every rule is covered
  Unnamed, // no rule named and none implied; suppresses nothing in the linter
};

struct DirectiveRule {
  DirectiveRuleKind kind = DirectiveRuleKind::Unnamed;
  /// The rule id for `Named`, an owned copy of the word; empty otherwise. It
  /// is not checked against the known rules, and `foo,bar` stays one id.
  std::string id;

  friend bool operator==(const DirectiveRule &, const DirectiveRule &) = default;
};

/// One parsed directive. Spans are byte offsets into the comment text that
/// was parsed, which starts at its `#`; add the comment token's start for
/// file offsets.
struct Directive {
  DirectiveScope scope = DirectiveScope::General;
  DirectiveAction action = DirectiveAction::Skip;
  DirectiveRule rule;
  /// The rule id's bytes when `rule` is `Named`; not meaningful otherwise.
  cst::TextSpan rule_span;
  /// The prefix word alone (the ten bytes of `orvex-lint`), not the comment:
  /// a fix that migrates an older prefix rewrites exactly this span.
  cst::TextSpan span;
  /// The text after the first `:` that follows the verb (for the older
  /// spellings, the prefix), trimmed of white space; none when there is no
  /// such colon or nothing remains. A view into the comment text: copy it to
  /// keep it beyond the text's lifetime.
  std::optional<std::string_view> reason;
  /// True for the older spellings `orvex-ignore` and `orvex-ignore-file`.
  bool legacy = false;

  friend bool operator==(const Directive &, const Directive &) = default;
};

/// How a comment that starts like a directive fails to parse.
enum class DirectiveErrorKind : std::uint8_t {
  InvalidVerb = 0,    // the word after the prefix is not a verb: `# orvex-lint SKIP`
  MissingVerb = 1,    // nothing after the prefix: `# orvex-lint: reason`
  UnexpectedRule = 2, // a rule where the form takes none: `# orvex-format skip foo`
  LegacyVerb = 3,     // an older prefix with a verb: `# orvex-ignore skip`
};

struct DirectiveError {
  DirectiveErrorKind kind = DirectiveErrorKind::InvalidVerb;
  /// The offending word; for `MissingVerb` the prefix name of the scope
  /// (`orvex`, `orvex-format` or `orvex-lint`).
  std::string text;
  /// The span of that word; for `MissingVerb` the span of the prefix.
  cst::TextSpan span;
  /// The scope of the prefix (`Lint` for `LegacyVerb`).
  DirectiveScope scope = DirectiveScope::General;

  friend bool operator==(const DirectiveError &, const DirectiveError &) = default;
};

/// A comment read as a directive: the directive, or why it is malformed.
using ParsedDirective = std::variant<Directive, DirectiveError>;

/// Reads the text of one comment (from its `#`). Returns none for an ordinary
/// comment (no `#`, no prefix, a prefix glued to other text as in
/// `orvex-lintx`, `## orvex-lint …`, `#' orvex-lint …`, and `orvex` not
/// followed by a verb), else the directive or its error. The result borrows
/// from `comment` only through `Directive::reason`.
std::optional<ParsedDirective> parse_directive(std::string_view comment);

/// The action named exactly by `word` (`skip`, `off`, `on`, `skip-file`,
/// case-sensitive), or none.
std::optional<DirectiveAction> action_kind(std::string_view word) noexcept;

/// The word that names an action: "skip", "off", "on" or "skip-file".
std::string_view action_word(DirectiveAction action) noexcept;

/// The prefix name of a scope: "orvex", "orvex-format" or "orvex-lint".
std::string_view scope_prefix(DirectiveScope scope) noexcept;

} // namespace orvex::directive
