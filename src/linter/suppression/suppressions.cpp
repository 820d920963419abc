// Collecting, pairing and indexing the suppression directives of one file,
// and filtering findings through them.
#include "src/linter/suppression/suppressions.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <variant>

#include "orvex-base/error.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::linter::suppression {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;
using dcf::DcfKind;

TextSpan shifted(TextSpan span, std::uint32_t by) noexcept {
  return {span.start + by, span.end + by};
}

DirectiveRule rule_of(const directive::DirectiveRule &rule) {
  switch (rule.kind) {
  case directive::DirectiveRuleKind::Named:
    return DirectiveRule::named(rule.id);
  case directive::DirectiveRuleKind::Blanket:
    return DirectiveRule::blanket();
  case directive::DirectiveRuleKind::Unnamed:
    return DirectiveRule::empty();
  }
  return DirectiveRule::empty();
}

// Reads one comment token as a directive and appends what it holds; an
// ordinary comment adds nothing and allocates nothing. `skip_target` gives
// the target of a `skip`, looked for only when the comment is one.
template <typename SkipTarget>
void add_comment(Suppressions &out, CstToken comment, SkipTarget &&skip_target) {
  const std::string_view text = comment.text();
  const auto parsed = directive::parse_directive(text);
  if (!parsed) {
    return;
  }
  const TextSpan comment_range = comment.span();
  const std::uint32_t base = comment_range.start;
  if (const auto *error = std::get_if<directive::DirectiveError>(&*parsed)) {
    out.malformed.push_back(MalformedDirective{error->text, shifted(error->span, base),
                                               comment_range, error->scope, error->kind});
    return;
  }
  const auto &found = std::get<directive::Directive>(*parsed);
  SuppressionTarget target;
  switch (found.action) {
  case DirectiveAction::SkipFile:
    target = SuppressionTarget::whole_file();
    break;
  case DirectiveAction::Off:
  case DirectiveAction::On:
    // `finish` gives an `off` its range once the whole file is known.
    target = SuppressionTarget::none();
    break;
  case DirectiveAction::Skip:
    target = skip_target(comment);
    break;
  }
  SuppressionDirective entry;
  entry.comment = std::string(text);
  if (found.reason) {
    entry.reason = std::string(*found.reason);
  }
  entry.rule = rule_of(found.rule);
  if (entry.rule.is_named()) {
    entry.rule_range = shifted(found.rule_span, base);
  }
  entry.prefix_range = shifted(found.span, base);
  entry.comment_range = comment_range;
  entry.target = target;
  entry.legacy = found.legacy;
  entry.scope = found.scope;
  entry.action = found.action;
  out.directives.push_back(std::move(entry));
}

// Calls `visit` on every token below `root` whose raw kind is `kind`, in text
// order. Tokens are numbered in text order and a node's tokens are one run of
// ids, so this is one pass over the token records, with no stack.
template <typename Visit>
void for_each_token_of_kind(CstNode root, cst::RawKind kind, Visit &&visit) {
  const CstToken first = root.first_token();
  const CstToken last = root.last_token();
  if (!first) {
    return;
  }
  const cst::SyntaxTree &tree = *root.tree();
  for (std::uint32_t id = first.id().value(); id <= last.id().value(); ++id) {
    const CstToken token = tree.token(cst::TokenId(id));
    if (token.raw_kind() == kind) {
      visit(token);
    }
  }
}

// --- R files

// Inside an argument list a skip passes over the commas and over arguments
// that hold nothing but comments or a `#'` block, as in
// `f(a, # orvex-lint skip x` newline `b)`, where the comment itself may sit
// in an argument of its own.
bool is_passed_in_arg_list(CstElement element) noexcept {
  if (element.is_token()) {
    return ast::element_kind(element) == CstKind::COMMA;
  }
  const std::optional<ast::Arg> arg = ast::Arg::cast(element.as_node());
  return arg && !element.span().empty() && !arg->name_token() && !arg->value();
}

// The element a `skip` in `comment` covers: the first following sibling that
// is not passed over, looking after the enclosing nodes in turn when the
// comment ends its node; never beyond an argument list.
SuppressionTarget r_skip_target(CstToken comment) {
  CstElement at = comment;
  for (CstNode parent = at.parent(); parent; parent = at.parent()) {
    const bool in_arg_list = ast::element_kind(parent) == CstKind::ARG_LIST;
    for (CstElement next = at.next_sibling(); next; next = next.next_sibling()) {
      if (cst::is_trivia(next) || (in_arg_list && is_passed_in_arg_list(next))) {
        continue;
      }
      return SuppressionTarget::of_range(next.span());
    }
    if (in_arg_list) {
      return SuppressionTarget::none();
    }
    at = parent;
  }
  return SuppressionTarget::none();
}

// --- DESCRIPTION files

bool has_dcf_kind(CstElement element, DcfKind kind) noexcept {
  return element && element.raw_kind() == dcf::to_raw(kind);
}

bool is_comment_or_blank_line(CstElement element) noexcept {
  return has_dcf_kind(element, DcfKind::COMMENT_LINE) || has_dcf_kind(element, DcfKind::BLANK_LINE);
}

// The field after `element`, comment and blank lines passed over: the next
// sibling, or the first field-like child when that sibling is a record.
SuppressionTarget next_dcf_field(CstElement element) {
  CstElement next = element.next_sibling();
  while (next && is_comment_or_blank_line(next)) {
    next = next.next_sibling();
  }
  if (!next) {
    return SuppressionTarget::none();
  }
  if (!has_dcf_kind(next, DcfKind::RECORD)) {
    return SuppressionTarget::of_range(next.span());
  }
  for (const CstElement child : next.as_node().children()) {
    if (!is_comment_or_blank_line(child)) {
      return SuppressionTarget::of_range(child.span());
    }
  }
  return SuppressionTarget::none();
}

// A comment line inside a field covers the whole field when more of the
// value follows it, as in a `Description:` whose continuation lines hold a
// comment; otherwise a skip covers the next field.
SuppressionTarget dcf_skip_target(CstToken comment) {
  const CstNode line = comment.parent();
  if (!line) {
    return SuppressionTarget::none();
  }
  const CstNode field = line.parent();
  if (!has_dcf_kind(field, DcfKind::FIELD)) {
    return next_dcf_field(line);
  }
  for (CstElement next = line.next_sibling(); next; next = next.next_sibling()) {
    if (has_dcf_kind(next, DcfKind::VALUE_LINE)) {
      return SuppressionTarget::of_range(field.span());
    }
  }
  return next_dcf_field(field);
}

// True when `range` lies within the comment of one of `entries`. Comments of
// one file never overlap and the entries come in document order, so the
// only candidate is the last comment that starts at or before `range`.
template <typename Entries> bool within_some_comment(const Entries &entries, TextSpan range) {
  const auto after = std::partition_point(entries.begin(), entries.end(), [&](const auto &entry) {
    return entry.comment_range.start <= range.start;
  });
  return after != entries.begin() && std::prev(after)->comment_range.contains(range);
}

bool is_indexed(const SuppressionDirective &entry) noexcept {
  return entry.scope != DirectiveScope::Format && entry.action != DirectiveAction::On;
}

} // namespace

void Suppressions::finish(std::uint32_t end) {
  // One pass from the back: each `off` pairs with the nearest later `on` of
  // its scope, which is the first one after it.
  constexpr std::uint32_t kNoOn = 0xFFFF'FFFFU;
  std::array<std::uint32_t, 3> next_on{kNoOn, kNoOn, kNoOn};
  for (SuppressionDirective &entry : directives) {
    entry.paired = false;
  }
  for (std::size_t i = directives.size(); i-- > 0;) {
    SuppressionDirective &off = directives[i];
    const auto scope = static_cast<std::size_t>(off.scope);
    if (off.action == DirectiveAction::On) {
      next_on[scope] = static_cast<std::uint32_t>(i);
      continue;
    }
    if (off.action != DirectiveAction::Off) {
      continue;
    }
    const std::uint32_t start = off.comment_range.end;
    std::uint32_t stop = end;
    if (next_on[scope] != kNoOn) {
      SuppressionDirective &on = directives[next_on[scope]];
      on.paired = true;
      off.paired = true;
      stop = on.comment_range.start;
    }
    off.target =
        stop < start ? SuppressionTarget::none() : SuppressionTarget::of_range({start, stop});
  }

  blanket.clear();
  by_rule.clear();
  for (std::size_t i = 0; i < directives.size(); ++i) {
    const SuppressionDirective &entry = directives[i];
    if (!is_indexed(entry)) {
      continue;
    }
    const auto position = static_cast<std::uint32_t>(i);
    switch (entry.rule.kind) {
    case DirectiveRule::Kind::Blanket:
      blanket.push_back(position);
      break;
    case DirectiveRule::Kind::Named: {
      auto found = by_rule.find(std::string_view(entry.rule.word));
      if (found == by_rule.end()) {
        found = by_rule.emplace(entry.rule.word, std::vector<std::uint32_t>{}).first;
      }
      found->second.push_back(position);
      break;
    }
    case DirectiveRule::Kind::Empty:
      break;
    }
  }
}

std::span<const std::uint32_t> Suppressions::naming(std::string_view rule_id) const {
  if (by_rule.empty()) {
    return {};
  }
  const auto found = by_rule.find(rule_id);
  return found == by_rule.end() ? std::span<const std::uint32_t>() : found->second;
}

bool Suppressions::on_directive_comment(TextSpan range) const {
  return within_some_comment(directives, range) || within_some_comment(malformed, range);
}

bool Suppressions::covers(std::uint32_t position, TextSpan range) const {
  const SuppressionDirective &entry = directives[position];
  if (!entry.target.covers(range)) {
    return false;
  }
  switch (entry.rule.kind) {
  case DirectiveRule::Kind::Named:
    return true;
  case DirectiveRule::Kind::Blanket:
    return !on_directive_comment(range);
  case DirectiveRule::Kind::Empty:
    return false;
  }
  return false;
}

bool Suppressions::is_suppressed(std::string_view rule_id, TextSpan range) const {
  const auto covering = [&](std::uint32_t position) { return covers(position, range); };
  return std::ranges::any_of(blanket, covering) || std::ranges::any_of(naming(rule_id), covering);
}

Suppressions collect_suppressions(CstNode root) {
  check_invariant(root.tree()->language() == cst::Language::R,
                  "suppressions: collect_suppressions takes an R tree");
  Suppressions out;
  for_each_token_of_kind(root, cst::to_raw(CstKind::COMMENT),
                         [&](CstToken comment) { add_comment(out, comment, r_skip_target); });
  out.finish(root.span().end);
  return out;
}

Suppressions collect_description_suppressions(CstNode dcf_root) {
  check_invariant(dcf_root.tree()->language() == cst::Language::Dcf,
                  "suppressions: collect_description_suppressions takes a DCF tree");
  Suppressions out;
  for_each_token_of_kind(dcf_root, dcf::to_raw(DcfKind::COMMENT_TEXT),
                         [&](CstToken comment) { add_comment(out, comment, dcf_skip_target); });
  out.finish(dcf_root.span().end);
  return out;
}

bool suppression_matches(const Suppressions &suppressions, std::vector<std::uint32_t> &matches,
                         std::vector<bool> &used, const LintDiagnostic &finding) {
  matches.clear();
  for (const std::uint32_t position : suppressions.blanket) {
    if (suppressions.covers(position, finding.range)) {
      matches.push_back(position);
    }
  }
  for (const std::uint32_t position : suppressions.naming(finding.rule)) {
    if (suppressions.covers(position, finding.range)) {
      matches.push_back(position);
    }
  }
  for (const std::uint32_t position : matches) {
    used[position] = true;
  }
  return !matches.empty();
}

std::vector<bool> apply_suppressions(const Suppressions &suppressions,
                                     std::vector<LintDiagnostic> &findings) {
  std::vector<bool> used(suppressions.directives.size(), false);
  if (suppressions.blanket.empty() && suppressions.by_rule.empty()) {
    return used;
  }
  std::vector<std::uint32_t> matches;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (suppression_matches(suppressions, matches, used, findings[i])) {
      continue;
    }
    if (kept != i) {
      findings[kept] = std::move(findings[i]);
    }
    ++kept;
  }
  findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(kept), findings.end());
  return used;
}

} // namespace orvex::linter::suppression
