// Finding the statement lines that format directives keep as written.
#include "orvex-formatter/formatter/directives.hpp"

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/directive.hpp"

namespace orvex::formatter {

namespace {

using cst::CstKind;
using ::orvex::directive::Directive;
using ::orvex::directive::DirectiveAction;
using ::orvex::directive::DirectiveScope;

// The directive a comment text holds when it addresses the formatter (the
// general tool counts); none for linter directives, malformed directives and
// ordinary comments.
std::optional<DirectiveAction> format_directive_action(std::string_view text) {
  const auto parsed = ::orvex::directive::parse_directive(text);
  if (!parsed) {
    return std::nullopt;
  }
  // The parse result is a variant, so a comment that was recognised but holds some other
  // alternative gives a null pointer here. It must be tested before the scope is read.
  const Directive *directive = std::get_if<Directive>(&*parsed);
  if (directive == nullptr || directive->scope == DirectiveScope::Lint) {
    return std::nullopt;
  }
  return directive->action;
}

// Nodes always count, and so does every token except white space and newlines. Comments are
// therefore significant, which is why the callers below test for them separately.
bool is_significant(CstElement element) {
  if (!element.is_token()) {
    return true;
  }
  const CstKind kind = cst::kind_from_raw(element.raw_kind());
  return kind != CstKind::WHITESPACE && kind != CstKind::NEWLINE;
}

// The first and last significant elements of a line; null handles when none.
CstElement first_significant(const StatementLine &line) {
  for (const CstElement &element : line) {
    if (is_significant(element)) {
      return element;
    }
  }
  // A null handle tests false, so callers can use the result directly as the answer to whether the
  // line holds anything.
  return {};
}

CstElement last_significant(const StatementLine &line) {
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    if (is_significant(*it)) {
      return *it;
    }
  }
  return {};
}

// The action of a directive line: a line whose only significant element is
// a comment holding a format directive, other than the ignored one.
std::optional<DirectiveAction> directive_line_action(const StatementLine &line,
                                                     std::optional<cst::TextSpan> ignored) {
  CstElement comment;
  for (const CstElement &element : line) {
    if (!is_significant(element)) {
      continue;
    }
    // `comment` also serves as the flag for an element already seen. In `x <- 1 # orvex-format
    // skip` the code node ends the search at once, so a directive after code has no action.
    if (comment || !element.is_token() ||
        cst::kind_from_raw(element.raw_kind()) != CstKind::COMMENT) {
      return std::nullopt;
    }
    comment = element;
  }
  // The ignored directive is recognised by its span, not its text, so another comment with the
  // same wording elsewhere still acts.
  if (!comment || (ignored && comment.span() == *ignored)) {
    return std::nullopt;
  }
  return format_directive_action(comment.text());
}

// True for a blank-line entry and for a line of comments only: a pending
// skip passes over them to the next code line.
bool holds_no_code(const StatementLine &line) {
  for (const CstElement &element : line) {
    if (is_significant(element) &&
        !(element.is_token() && cst::kind_from_raw(element.raw_kind()) == CstKind::COMMENT)) {
      return false;
    }
  }
  return true;
}

// The whole text of the file the element was parsed from.
std::string_view source_of(CstElement element) {
  const cst::SyntaxTree *tree =
      element.is_node() ? element.as_node().tree() : element.as_token().tree();
  // Region offsets count from the start of the file, so they can only be applied to the tree's
  // full text, not to the text of one element.
  return tree->text();
}

} // namespace

bool is_format_directive(std::string_view comment_text) {
  return format_directive_action(comment_text).has_value();
}

bool is_skip_file_directive(std::string_view comment_text) {
  // An empty optional compares unequal to any action, so ordinary comments give false without a
  // separate test.
  return format_directive_action(comment_text) == DirectiveAction::SkipFile;
}

namespace directive {

void push_verbatim_region(std::vector<VerbatimRegion> &regions,
                          std::span<const StatementLine> lines, std::size_t n_lines,
                          std::size_t first, std::size_t last) {
  if (last < first) {
    return;
  }
  const std::size_t count = std::min(n_lines, lines.size());
  std::optional<std::size_t> region_first;
  std::size_t region_last = 0;
  for (std::size_t i = first; i <= last && i < count; ++i) {
    if (first_significant(lines[i])) {
      if (!region_first) {
        region_first = i;
      }
      region_last = i;
    }
  }
  if (!region_first) {
    return;
  }
  const CstElement head = first_significant(lines[*region_first]);
  std::uint32_t start = head.span().start;
  // The region keeps its first line's indentation as written.
  const CstElement before = head.prev_sibling();
  if (before && before.is_token() && cst::kind_from_raw(before.raw_kind()) == CstKind::WHITESPACE) {
    start = before.span().start;
  }
  // The end is exclusive and stops at the last significant element, so white space and the line
  // ending after it are left out of the region.
  const std::uint32_t end = last_significant(lines[region_last]).span().end;
  check_invariant(start <= end, "a verbatim region does not end before it starts");
  regions.push_back(VerbatimRegion{*region_first, region_last, start, end});
}

} // namespace directive

// One pass over the lines with two independent states, a pending `skip` and an open `off`. Regions
// are pushed as they close, so they come out in line order.
std::vector<VerbatimRegion> find_verbatim_regions(std::span<const StatementLine> lines,
                                                  std::size_t n_lines,
                                                  std::optional<cst::TextSpan> ignored_directive) {
  std::vector<VerbatimRegion> regions;
  const std::size_t count = std::min(n_lines, lines.size());
  bool skip_pending = false;
  bool in_off = false;
  std::size_t off_first = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<DirectiveAction> action =
        directive_line_action(lines[i], ignored_directive);
    // A `skip-file` line changes neither state here; it falls through and is passed over below as
    // a line without code.
    if (action && *action != DirectiveAction::SkipFile) {
      switch (*action) {
      case DirectiveAction::Skip:
        skip_pending = true;
        break;
      case DirectiveAction::Off:
        // A second `off` while one is open must not move the start, or the lines since the first
        // would lose their protection.
        if (!in_off) {
          in_off = true;
          off_first = i + 1;
        }
        break;
      case DirectiveAction::On:
        if (in_off) {
          if (i > 0) {
            directive::push_verbatim_region(regions, lines, count, off_first, i - 1);
          }
          in_off = false;
        }
        break;
      case DirectiveAction::SkipFile:
        break;
      }
      continue;
    }
    // Lines inside an open `off` are covered when it closes. A `skip` still pending is not used up
    // by them and applies to the first code line after the `on`.
    if (in_off || holds_no_code(lines[i])) {
      continue;
    }
    if (skip_pending) {
      directive::push_verbatim_region(regions, lines, count, i, i);
      skip_pending = false;
    }
  }
  // An `off` that was never closed runs to the end of the list. When the `off` is itself the last
  // line, `off_first` equals `count`, which lies past `count - 1`, and nothing is pushed.
  if (in_off && count > 0) {
    directive::push_verbatim_region(regions, lines, count, off_first, count - 1);
  }
  return regions;
}

std::optional<std::pair<Ir, std::size_t>>
verbatim_region_ir(IrArena &arena, std::span<const StatementLine> lines, std::size_t n_lines,
                   std::span<const VerbatimRegion> regions, std::size_t line_idx) {
  if (line_idx >= std::min(n_lines, lines.size())) {
    return std::nullopt;
  }
  for (const VerbatimRegion &region : regions) {
    // Only the exact first line matches, so a caller that starts in the middle of a region gets
    // nothing. Callers must jump to the returned last line to avoid laying out the protected lines
    // again.
    if (region.first_line != line_idx) {
      continue;
    }
    const CstElement head = first_significant(lines[line_idx]);
    // Regions are trimmed to significant lines when they are pushed, so a failure here means that
    // `regions` was computed from a different list of lines.
    check_invariant(static_cast<bool>(head), "a verbatim region starts on a line with code");
    const std::string_view source = source_of(head);
    check_invariant(region.end <= source.size(), "a verbatim region lies within its source");
    return std::pair{arena.raw_text(source.substr(region.start, region.end - region.start)),
                     region.last_line};
  }
  return std::nullopt;
}

} // namespace orvex::formatter
