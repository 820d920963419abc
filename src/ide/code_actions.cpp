/*
 * Builds the edits an editor can offer at a place in an R text: linter fixes that touch the
 * selected range, then at most one edit that adds or completes the roxygen block of the function
 * under the cursor. `code_actions_for_text` lints first and hands over to `code_actions`, which
 * can also be given findings made earlier. Offsets are byte positions in `text`, so the findings,
 * the place and the tree must all belong to that same text. Nothing is applied here; an action
 * only carries its edit.
 */
#include "src/ide/code_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/roxygen.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/single_file.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;

// Not inside a character, nor between the two bytes of a CRLF line end,
// which the editor's positions cannot name.
bool on_boundary(std::string_view text, std::uint64_t offset) {
  // The end of the text is accepted first, which keeps the later tests from reading the byte at
  // `text.size()`.
  if (offset == text.size()) {
    return true;
  }
  // A byte of the form 10xxxxxx continues a UTF-8 character. In `é`, stored as C3 A9, offset 1 is
  // refused since A9 masked with C0 gives 80.
  if (offset > text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0U) == 0x80U) {
    return false;
  }
  return offset == 0 || text[offset - 1] != '\r' || text[offset] != '\n';
}

// A fix the text can take: its span lies inside the text, in order, and
// cuts no character.
bool fits(std::string_view text, const linter::Fix &fix) {
  // An empty span passes, as a pure insertion needs. The order of the tests matters little to the
  // result, but both ends must be in range before the edit narrows them to 32 bits.
  return fix.start <= fix.end && fix.end <= text.size() && on_boundary(text, fix.start) &&
         on_boundary(text, fix.end);
}

void add_quick_fixes(std::vector<CodeAction> &actions, const linter::Diagnostics &findings,
                     std::string_view text, const ActionPlace &place) {
  const auto size = static_cast<std::uint32_t>(text.size());
  std::size_t offered = 0;
  for (const linter::LintDiagnostic &finding : findings) {
    // The limit counts the fixes offered, not the findings seen, so findings without a usable fix
    // do not use it up.
    if (offered == kMaxQuickFixes) {
      break;
    }
    if (!finding.fix || !fits(text, *finding.fix)) {
      continue;
    }
    // Touching counts as overlapping: a finding at 5..8 is offered for a cursor at 8. Positions
    // past the end are pulled back to it, so a finding at 60..65 in a text of 50 bytes is
    // reachable from offset 50.
    if (std::min(finding.range.end, size) < place.start ||
        place.end < std::min(finding.range.start, size)) {
      continue;
    }
    const linter::Fix &fix = *finding.fix;
    CodeAction action;
    action.title = fix.applicability == linter::Applicability::Unsafe
                       ? fix.description + " (unsafe)"
                       : fix.description;
    action.kind = ActionKind::QuickFix;
    action.fixes = finding;
    // A fitting fix lies inside the text, which is shorter than 4 GiB.
    action.edit = ActionEdit{static_cast<std::uint32_t>(fix.start),
                             static_cast<std::uint32_t>(fix.end), fix.content};
    actions.push_back(std::move(action));
    ++offered;
  }
}

bool is_blank_kind(CstKind kind) { return kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE; }

// The token the cursor is on: between two tokens the left one, unless it is
// white space or a line end.
cst::CstToken token_under(const cst::SyntaxTree &tree, std::uint32_t offset) {
  const cst::CstToken token = tree.token_at_offset(offset);
  if (!token) {
    return token;
  }
  // In `f <- 1` with the cursor at offset 1, the token found is the blank that starts there, and
  // the `f` ending there is taken instead.
  if (token.span().start == offset && offset > 0) {
    const cst::CstToken left = token.prev_token();
    if (left && left.span().end == offset && !is_blank_kind(left.kind())) {
      return left;
    }
  }
  return token;
}

cst::CstNode enclosing(cst::CstNode node, CstKind kind) {
  // The search includes the starting node itself, and an empty node simply gives an empty result.
  for (; node; node = node.parent()) {
    if (node.kind() == kind) {
      return node;
    }
  }
  return cst::CstNode();
}

// The function the cursor is in, or whose assignment it is on.
cst::CstNode function_under(cst::CstToken token) {
  // A function around the cursor wins. Only when there is none, as on the `f` of `f <- function(x)
  // x`, is the value of the enclosing assignment used.
  if (const cst::CstNode function = enclosing(token.parent(), CstKind::FUNCTION_EXPR)) {
    return function;
  }
  const cst::CstNode assignment = enclosing(token.parent(), CstKind::ASSIGNMENT_EXPR);
  if (!assignment) {
    return cst::CstNode();
  }
  const cst::CstElement value = ast::AssignmentExpr::cast(assignment)->side(true);
  return value.is_node() && value.as_node().kind() == CstKind::FUNCTION_EXPR ? value.as_node()
                                                                             : cst::CstNode();
}

// The roxygen block right above the assignment: only blanks and one line
// end may stand between them.
cst::CstNode attached_block(cst::CstNode assignment) {
  std::uint32_t line_feeds = 0;
  for (cst::CstElement at = assignment.prev_sibling(); at; at = at.prev_sibling()) {
    if (at.is_token()) {
      const CstKind kind = at.as_token().kind();
      if (kind == CstKind::WHITESPACE) {
        continue;
      }
      if (kind == CstKind::NEWLINE) {
        // Line feeds are counted, so a CRLF is one line end. A second one means a blank line,
        // which separates the block from the assignment.
        line_feeds +=
            static_cast<std::uint32_t>(std::count(at.text().begin(), at.text().end(), '\n'));
        if (line_feeds >= 2) {
          return cst::CstNode();
        }
        continue;
      }
      return cst::CstNode();
    }
    return at.as_node().kind() == CstKind::ROXYGEN_BLOCK ? at.as_node() : cst::CstNode();
  }
  return cst::CstNode();
}

std::optional<CodeAction> documentation_action(std::string_view text, cst::CstNode root,
                                               std::uint32_t offset) {
  // Declared outside the branch because it owns the tree that `root` then points into; it has to
  // live until the edit is built.
  cst::ParseResult parsed;
  if (!root) {
    parsed = parser::core::parse(text, parser::core::ParseOptions{});
    // Only a missing tree stops the action; parse errors are not looked at, so it can still be
    // offered while the text is being edited.
    if (!parsed.tree) {
      return std::nullopt;
    }
    root = parsed.root();
  }
  const cst::CstToken token = token_under(*root.tree(), offset);
  if (!token) {
    return std::nullopt;
  }
  const cst::CstNode function = function_under(token);
  if (!function) {
    return std::nullopt;
  }
  const cst::CstNode assignment_node = enclosing(function.parent(), CstKind::ASSIGNMENT_EXPR);
  if (!assignment_node) {
    return std::nullopt;
  }
  const ast::AssignmentExpr assignment = *ast::AssignmentExpr::cast(assignment_node);
  const cst::CstElement value = assignment.side(true);
  // The function must be the assigned value itself. In `f <- wrap(function(x) x)` it is only an
  // argument, and nothing is offered.
  if (!value.is_node() || value.as_node() != function || !assignment.target_name()) {
    return std::nullopt;
  }
  std::vector<std::string_view> parameters;
  for (const ast::ParamName parameter : ast::FunctionExpr::cast(function)->param_names()) {
    parameters.push_back(parameter.name);
  }
  const std::uint32_t assignment_start = assignment.span().start;
  // The guard keeps `assignment_start - 1` from wrapping at the start of the text. For an
  // assignment at offset 4 after `a`, a line feed and two spaces, the feed is at 1, the line
  // starts at 2 and the indentation is the two spaces.
  const std::size_t feed =
      assignment_start == 0 ? std::string_view::npos : text.rfind('\n', assignment_start - 1);
  const std::uint32_t line_start =
      feed == std::string_view::npos ? 0 : static_cast<std::uint32_t>(feed + 1);
  std::uint32_t indent_end = line_start;
  while (indent_end < assignment_start && (text[indent_end] == ' ' || text[indent_end] == '\t')) {
    ++indent_end;
  }
  const std::string_view indentation = text.substr(line_start, indent_end - line_start);
  const std::string_view line_ending = line_ending_of(text);
  RoxygenEdit edit;
  std::string_view verb = "Add";
  if (const cst::CstNode block = attached_block(assignment_node)) {
    std::optional<RoxygenEdit> missing =
        missing_param_lines(text, block, parameters, indentation, line_ending);
    if (!missing) {
      return std::nullopt;
    }
    edit = std::move(*missing);
    verb = "Update";
  } else {
    // The block goes in before the line's own indentation, which therefore still precedes the
    // assignment after the insertion.
    edit = RoxygenEdit{line_start, new_block_text(parameters, indentation, line_ending)};
  }
  CodeAction action;
  action.title = fmt::format("{} roxygen documentation", verb);
  action.kind = ActionKind::Refactor;
  // Equal start and end make this a pure insertion, so existing documentation is never replaced.
  action.edit = ActionEdit{edit.offset, edit.offset, std::move(edit.text)};
  return action;
}

} // namespace

std::string_view line_ending_of(std::string_view text) noexcept {
  // The first line feed decides for the whole text, even when line ends are mixed. A text without
  // one gets `\n`.
  const std::size_t feed = text.find('\n');
  return feed != std::string_view::npos && feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
}

// Every line is closed with `line_ending`, so the code after the insertion point begins on a line
// of its own.
std::string new_block_text(const std::vector<std::string_view> &parameters,
                           std::string_view indentation, std::string_view line_ending) {
  std::string out;
  const auto line = [&](std::string_view body) {
    out += indentation;
    out += body;
    out += line_ending;
  };
  line("#' Title");
  line("#'");
  for (const std::string_view parameter : parameters) {
    line(fmt::format("#' @param {}", parameter));
  }
  // Without parameters this separator is left out, since the one after the title already stands
  // before `@export`.
  if (!parameters.empty()) {
    line("#'");
  }
  line("#' @export");
  return out;
}

std::optional<RoxygenEdit> missing_param_lines(std::string_view text, cst::CstNode block,
                                               const std::vector<std::string_view> &parameters,
                                               std::string_view indentation,
                                               std::string_view line_ending) {
  std::unordered_set<std::string_view> documented;
  std::optional<std::uint32_t> last_param_end;
  std::optional<std::uint32_t> last_intro_end;
  for (const cst::CstElement child : block.children()) {
    const std::optional<ast::RoxygenSection> section =
        child.is_node() ? ast::RoxygenSection::cast(child.as_node()) : std::nullopt;
    if (!section) {
      continue;
    }
    const std::optional<ast::RoxygenTag> tag = section->tag();
    if (!tag) {
      last_intro_end = section->span().end;
      continue;
    }
    if (tag->name() != "param") {
      continue;
    }
    last_param_end = section->span().end;
    // One tag may document several parameters: `@param x,y` covers both `x` and `y`.
    for (const ast::RoxygenTag::CommaArg &arg : tag->comma_separated_args()) {
      documented.insert(arg.text);
    }
  }
  std::string lines;
  for (const std::string_view parameter : parameters) {
    if (!documented.contains(parameter)) {
      // Each line begins with the line ending, unlike in `new_block_text`, because the insertion
      // point is the end of an existing line.
      lines += line_ending;
      lines += indentation;
      lines += fmt::format("#' @param {}", parameter);
    }
  }
  if (lines.empty()) {
    return std::nullopt;
  }
  // New tags follow the last `@param`, or else the untagged introduction, or else the whole block.
  std::uint32_t offset = last_param_end   ? *last_param_end
                         : last_intro_end ? *last_intro_end
                                          : block.span().end;
  // Steps back over trailing blanks and line ends. If `#' @param x` is 11 bytes and its section
  // ends at 12, after the feed, the offset becomes 11 and the old feed then closes the last added
  // line.
  while (offset > block.span().start) {
    const char c = text[offset - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      break;
    }
    --offset;
  }
  return RoxygenEdit{offset, std::move(lines)};
}

std::vector<CodeAction> code_actions(const linter::Diagnostics &findings, std::string_view text,
                                     const ActionPlace &place, cst::CstNode root) {
  std::vector<CodeAction> actions;
  add_quick_fixes(actions, findings, text, place);
  if (std::optional<CodeAction> documentation = documentation_action(text, root, place.cursor)) {
    actions.push_back(std::move(*documentation));
  }
  return actions;
}

std::vector<CodeAction> code_actions_for_text(std::string_view text, const Path &path,
                                              const config::LintConfig &lint, LintReach reach,
                                              const ActionPlace &place, cst::CstNode root) {
  LintResult linted = reach == LintReach::Nothing ? lint_text_reading_nothing(path, text, lint)
                                                  : lint_source_in_memory(path, text, lint);
  // A failed lint still leaves the documentation action available. Naming the empty list lets the
  // conditional choose between two existing objects without copying the findings.
  const linter::Diagnostics none;
  return code_actions(linted ? *linted : none, text, place, root);
}

} // namespace orvex::ide
