// The suppression directives of one file and what each of them covers.
//
// Users silence findings with comments such as
// `# orvex-lint skip browser: debugging aid`. `directive::parse_directive`
// reads one comment; this module collects the directives of a whole file,
// works out the byte range each covers (the next element for `skip`, up to
// the matching `on` for `off`, the whole file for `skip-file`), indexes them
// by rule word, and filters findings through them.
//
// A directive covers a finding when the finding lies wholly within its
// target and the directive either names the finding's rule or is blanket. A
// blanket directive spares the findings that lie on a directive comment, so
// the findings about the directives themselves stay visible unless a
// directive names their rule. Format directives, `on` directives and
// directives that name nothing are kept in `directives` for the rules that
// check directives, but never cover a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/directive.hpp"
#include "src/linter/diagnostic.hpp"

namespace orvex::linter::suppression {

using directive::DirectiveAction;
using directive::DirectiveErrorKind;
using directive::DirectiveScope;

/// The rule part of a directive.
struct DirectiveRule {
  enum class Kind : std::uint8_t {
    Named,   // one rule word, as written; need not be a known rule id
    Blanket, // every rule
    Empty,   // names nothing, and so covers nothing
  };

  Kind kind = Kind::Empty;
  /// The rule word for `Named` (`foo,bar` stays one word); empty otherwise.
  std::string word;

  [[nodiscard]] static DirectiveRule named(std::string word) {
    return {Kind::Named, std::move(word)};
  }
  [[nodiscard]] static DirectiveRule blanket() { return {Kind::Blanket, {}}; }
  [[nodiscard]] static DirectiveRule empty() { return {Kind::Empty, {}}; }

  [[nodiscard]] bool is_named() const noexcept { return kind == Kind::Named; }

  friend bool operator==(const DirectiveRule &, const DirectiveRule &) = default;
};

/// What a directive covers.
struct SuppressionTarget {
  enum class Kind : std::uint8_t { WholeFile = 0, Range = 1, None = 2 };

  Kind kind = Kind::None;
  /// The covered bytes for `Range`; empty otherwise.
  cst::TextSpan range;

  [[nodiscard]] static SuppressionTarget whole_file() noexcept { return {Kind::WholeFile, {}}; }
  [[nodiscard]] static SuppressionTarget of_range(cst::TextSpan range) noexcept {
    return {Kind::Range, range};
  }
  [[nodiscard]] static SuppressionTarget none() noexcept { return {Kind::None, {}}; }

  /// True for the whole file, and for a range that holds all of `span`.
  [[nodiscard]] bool covers(cst::TextSpan span) const noexcept {
    return kind == Kind::WholeFile || (kind == Kind::Range && range.contains(span));
  }

  friend bool operator==(const SuppressionTarget &, const SuppressionTarget &) = default;
};

/// One directive of a file. Ranges are byte offsets in the file's text.
struct SuppressionDirective {
  /// The whole text of the comment, from its `#`.
  std::string comment;
  /// The trimmed text after the first `:` that follows the action; none when
  /// there is no such colon or nothing but white space follows it.
  std::optional<std::string> reason;
  DirectiveRule rule;
  /// The rule word's bytes; meaningful for a `Named` rule only.
  cst::TextSpan rule_range;
  /// The prefix word alone (`orvex-lint`, `orvex-ignore`, ...).
  cst::TextSpan prefix_range;
  cst::TextSpan comment_range;
  SuppressionTarget target;
  /// Written with the older prefixes `orvex-ignore` or `orvex-ignore-file`.
  bool legacy = false;
  /// An `off` that found its `on`, or an `on` that closed at least one `off`.
  bool paired = false;
  DirectiveScope scope = DirectiveScope::General;
  DirectiveAction action = DirectiveAction::Skip;

  friend bool operator==(const SuppressionDirective &, const SuppressionDirective &) = default;
};

/// A comment that starts like a directive but does not read as one.
struct MalformedDirective {
  /// The offending word; for a missing action, the prefix.
  std::string text;
  /// The bytes of that word or prefix in the file.
  cst::TextSpan range;
  cst::TextSpan comment_range;
  DirectiveScope scope = DirectiveScope::General;
  DirectiveErrorKind problem = DirectiveErrorKind::InvalidVerb;

  friend bool operator==(const MalformedDirective &, const MalformedDirective &) = default;
};

/// Hashes rule words so that the index is searched by `std::string_view`
/// without building a `std::string`.
struct RuleWordHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view word) const noexcept {
    return std::hash<std::string_view>{}(word);
  }
};

/// Positions in `Suppressions::directives`, by the rule word they name.
using RuleIndex =
    std::unordered_map<std::string, std::vector<std::uint32_t>, RuleWordHash, std::equal_to<>>;

/// The suppression index of one file. Built once, by a collector that calls
/// `finish` last, and read-only afterwards. Both lists stay in document
/// order: the test for a finding on a directive comment binary-searches them.
struct Suppressions {
  /// Every directive of the file, in document order: all scopes and actions.
  std::vector<SuppressionDirective> directives;
  /// Every malformed directive, in document order.
  std::vector<MalformedDirective> malformed;
  /// Positions of the general and lint directives that are blanket and
  /// whose action is not `on`.
  std::vector<std::uint32_t> blanket;
  /// Positions of the general and lint directives that name a rule and
  /// whose action is not `on`, under the rule word as written.
  RuleIndex by_rule;

  /// Pairs each `off` with the first later `on` of its scope (rule words play
  /// no part, so one `on` closes every open `off` of its scope) and gives the
  /// `off` the range from the end of its comment to the start of the `on`'s,
  /// or to `end` (the end of the file) when no `on` follows; an `end` before
  /// the comment's end leaves the `off` covering nothing. Then rebuilds
  /// `blanket` and `by_rule`. Calling it again gives the same result.
  void finish(std::uint32_t end);

  /// True when some indexed directive covers a finding of `rule_id` over
  /// `range`. Changes nothing.
  [[nodiscard]] bool is_suppressed(std::string_view rule_id, cst::TextSpan range) const;

  /// The positions of the directives that name `rule_id`; empty when none
  /// does. Allocates nothing.
  [[nodiscard]] std::span<const std::uint32_t> naming(std::string_view rule_id) const;

  /// True when the directive at `position` covers a finding over `range`:
  /// its target holds the range, and it names a rule (matching the rule to
  /// the finding's is the indexes' part) or it is blanket and the range does
  /// not lie on a directive comment.
  [[nodiscard]] bool covers(std::uint32_t position, cst::TextSpan range) const;

  /// True when `range` lies within the comment of a directive or of a
  /// malformed directive.
  [[nodiscard]] bool on_directive_comment(cst::TextSpan range) const;
};

/// The directives of an R file, from the root of its syntax tree: every
/// `COMMENT` token is read as a possible directive. A `skip` covers the
/// element after its comment (trivia passed over): the next statement, the
/// next argument inside an argument list (never beyond the list), or the
/// closing brace when it is the last thing in a braced block; with no such
/// element it covers nothing. A file without directives gives empty lists.
Suppressions collect_suppressions(cst::CstNode root);

/// The directives of a `DESCRIPTION` file, from the root of its DCF tree. A
/// `skip` on a comment line inside a field whose value goes on after it
/// covers that whole field; otherwise it covers the next field (comment and
/// blank lines passed over), or nothing at the end of the file or record.
Suppressions collect_description_suppressions(cst::CstNode dcf_root);

/// The per-finding step of `apply_suppressions`: puts into `matches` the
/// positions of every indexed directive that covers `finding` (blanket ones
/// first), sets their `used` flags, and returns whether there was any.
/// `used` has one flag per directive.
bool suppression_matches(const Suppressions &suppressions, std::vector<std::uint32_t> &matches,
                         std::vector<bool> &used, const LintDiagnostic &finding);

/// Removes the covered findings from `findings` in place, keeping the order
/// of the rest. Returns one flag per entry of `suppressions.directives`: true
/// when the directive covered at least one finding.
std::vector<bool> apply_suppressions(const Suppressions &suppressions,
                                     std::vector<LintDiagnostic> &findings);

} // namespace orvex::linter::suppression
