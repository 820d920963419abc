#include "orvex-parser/directive.hpp"

#include <array>

#include "orvex-base/white_space.hpp"

namespace orvex::directive {

namespace {

using cst::TextSpan;

// Offsets are 32-bit like every span; a comment token never exceeds that.
std::uint32_t to_offset(std::size_t offset) noexcept { return static_cast<std::uint32_t>(offset); }

// The offset of the first byte at or after `offset` that is not white space.
std::uint32_t skip_white_space(std::string_view text, std::uint32_t offset) noexcept {
  return trim_start(text, {offset, to_offset(text.size())}).start;
}

// The leading word at `offset`: the longest run without white space or `:`.
// Scanning byte by byte is safe on UTF-8 because no continuation byte can
// start a white-space character or be a `:`. An empty span means no word.
TextSpan leading_word(std::string_view text, std::uint32_t offset) noexcept {
  std::uint32_t end = offset;
  while (end < text.size() && text[end] != ':' && white_space_length_at(text, end) == 0) {
    ++end;
  }
  return {offset, end};
}

std::string_view slice(std::string_view text, TextSpan span) noexcept {
  return text.substr(span.start, span.length());
}

// The reason: the text after the first `:` at or after `offset`, trimmed;
// none without a colon or when nothing remains. Later colons belong to it.
std::optional<std::string_view> find_reason(std::string_view text, std::uint32_t offset) noexcept {
  const std::size_t colon = text.find(':', offset);
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const ByteRange reason = trim(text, {to_offset(colon + 1), to_offset(text.size())});
  if (reason.empty()) {
    return std::nullopt;
  }
  return text.substr(reason.start, reason.length());
}

enum class Prefix : std::uint8_t { IgnoreFile, Ignore, Lint, Format, General };

struct PrefixSpelling {
  Prefix prefix;
  std::string_view text;
};

// Longest first where one spelling extends another, so that `orvex-ignore-file`
// is not read as `orvex-ignore` followed by `-file`.
constexpr std::array<PrefixSpelling, 5> kPrefixes = {{
    {Prefix::IgnoreFile, "orvex-ignore-file"},
    {Prefix::Ignore, "orvex-ignore"},
    {Prefix::Lint, "orvex-lint"},
    {Prefix::Format, "orvex-format"},
    {Prefix::General, "orvex"},
}};

// A prefix matches when the body starts with it and the next character ends
// the word: the end of the text, white space or `:`. So `orvex-lintx` and
// `orvex-formatting` match nothing.
bool prefix_matches(std::string_view text, std::uint32_t body, std::string_view prefix) noexcept {
  if (text.substr(body).substr(0, prefix.size()) != prefix) {
    return false;
  }
  const std::size_t after = body + prefix.size();
  return after == text.size() || text[after] == ':' || white_space_length_at(text, after) > 0;
}

std::optional<ParsedDirective> parse_tool_directive(std::string_view text, DirectiveScope scope,
                                                    std::uint32_t rest, TextSpan span) {
  const TextSpan verb_span = leading_word(text, rest);
  if (verb_span.empty()) {
    return DirectiveError{DirectiveErrorKind::MissingVerb, std::string(scope_prefix(scope)), span,
                          scope};
  }
  const std::string_view verb = slice(text, verb_span);
  const std::optional<DirectiveAction> action = action_kind(verb);
  if (!action) {
    return DirectiveError{DirectiveErrorKind::InvalidVerb, std::string(verb), verb_span, scope};
  }

  const std::uint32_t tail = skip_white_space(text, verb_span.end);
  const TextSpan next_word = leading_word(text, tail);
  Directive directive;
  directive.scope = scope;
  directive.action = *action;
  directive.span = span;
  if (scope != DirectiveScope::Lint || *action == DirectiveAction::On) {
    // These forms name no rule: `# orvex skip`, `# orvex-format off`, `# orvex-lint on`.
    if (!next_word.empty()) {
      return DirectiveError{DirectiveErrorKind::UnexpectedRule, std::string(slice(text, next_word)),
                            next_word, scope};
    }
    directive.rule.kind =
        scope == DirectiveScope::General ? DirectiveRuleKind::Blanket : DirectiveRuleKind::Unnamed;
  } else if (!next_word.empty()) {
    // Only the first word is the rule: in `skip foo bar` the `bar` is ignored.
    directive.rule = {DirectiveRuleKind::Named, std::string(slice(text, next_word))};
    directive.rule_span = next_word;
  } else {
    // `skip: reason` covers every rule; a bare `skip` names none.
    const bool has_colon = tail < text.size() && text[tail] == ':';
    directive.rule.kind = has_colon ? DirectiveRuleKind::Blanket : DirectiveRuleKind::Unnamed;
  }
  directive.reason = find_reason(text, tail);
  directive.legacy = false;
  return directive;
}

Directive parse_legacy_directive(std::string_view text, DirectiveAction action, std::uint32_t rest,
                                 TextSpan span) {
  Directive directive;
  directive.scope = DirectiveScope::Lint;
  directive.action = action;
  directive.span = span;
  const TextSpan rule_word = leading_word(text, rest);
  if (!rule_word.empty()) {
    directive.rule = {DirectiveRuleKind::Named, std::string(slice(text, rule_word))};
    directive.rule_span = rule_word;
  } else {
    const bool has_colon = rest < text.size() && text[rest] == ':';
    directive.rule.kind = has_colon ? DirectiveRuleKind::Blanket : DirectiveRuleKind::Unnamed;
  }
  directive.reason = find_reason(text, rest);
  directive.legacy = true;
  return directive;
}

} // namespace

std::optional<DirectiveAction> action_kind(std::string_view word) noexcept {
  if (word == "skip") {
    return DirectiveAction::Skip;
  }
  if (word == "off") {
    return DirectiveAction::Off;
  }
  if (word == "on") {
    return DirectiveAction::On;
  }
  if (word == "skip-file") {
    return DirectiveAction::SkipFile;
  }
  return std::nullopt;
}

std::string_view action_word(DirectiveAction action) noexcept {
  switch (action) {
  case DirectiveAction::Skip:
    return "skip";
  case DirectiveAction::Off:
    return "off";
  case DirectiveAction::On:
    return "on";
  case DirectiveAction::SkipFile:
    return "skip-file";
  }
  return "skip";
}

std::string_view scope_prefix(DirectiveScope scope) noexcept {
  switch (scope) {
  case DirectiveScope::General:
    return "orvex";
  case DirectiveScope::Format:
    return "orvex-format";
  case DirectiveScope::Lint:
    return "orvex-lint";
  }
  return "orvex";
}

std::optional<ParsedDirective> parse_directive(std::string_view comment) {
  const std::size_t hash = comment.find('#');
  if (hash == std::string_view::npos) {
    return std::nullopt;
  }
  // Only white space may stand between the `#` and the prefix, so `## …` and
  // `#' …` leave a body that starts with `#` or `'` and matches nothing.
  const std::uint32_t body = skip_white_space(comment, to_offset(hash + 1));
  for (const PrefixSpelling &spelling : kPrefixes) {
    if (!prefix_matches(comment, body, spelling.text)) {
      continue;
    }
    const TextSpan span{body, to_offset(body + spelling.text.size())};
    const std::uint32_t rest = skip_white_space(comment, span.end);
    switch (spelling.prefix) {
    case Prefix::IgnoreFile:
      // No verb test here: in `# orvex-ignore-file skip` the word is a rule id.
      return parse_legacy_directive(comment, DirectiveAction::SkipFile, rest, span);
    case Prefix::Ignore: {
      const TextSpan word = leading_word(comment, rest);
      if (action_kind(slice(comment, word))) {
        return DirectiveError{DirectiveErrorKind::LegacyVerb, std::string(slice(comment, word)),
                              word, DirectiveScope::Lint};
      }
      return parse_legacy_directive(comment, DirectiveAction::Skip, rest, span);
    }
    case Prefix::Lint:
      return parse_tool_directive(comment, DirectiveScope::Lint, rest, span);
    case Prefix::Format:
      return parse_tool_directive(comment, DirectiveScope::Format, rest, span);
    case Prefix::General:
      // `# orvex`, `# orvex: skip` and `# orvex is great` are ordinary comments.
      if (!action_kind(slice(comment, leading_word(comment, rest)))) {
        return std::nullopt;
      }
      return parse_tool_directive(comment, DirectiveScope::General, rest, span);
    }
  }
  return std::nullopt;
}

} // namespace orvex::directive
