// The checks of formatted output: reparse, syntax events, comments, idempotence.
#include "orvex-formatter/formatter/verify.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter {

namespace {

using cst::CstElement;
using cst::CstKind;

CstKind kind_of(CstElement element) { return cst::kind_from_raw(element.raw_kind()); }

// The body marks of a tree: the bodies that may gain or lose braces, keyed
// by span, kind and whether the element is a node.
struct MarkKey {
  std::uint32_t start;
  std::uint32_t end;
  std::uint16_t kind;
  bool node;
  friend bool operator==(const MarkKey &, const MarkKey &) = default;
};

struct MarkKeyHash {
  std::size_t operator()(const MarkKey &key) const noexcept {
    std::uint64_t h = (static_cast<std::uint64_t>(key.start) << 32) ^ key.end;
    h ^= (static_cast<std::uint64_t>(key.kind) << 1 | (key.node ? 1U : 0U)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

using BodyMarks = std::unordered_set<MarkKey, MarkKeyHash>;

MarkKey key_of(CstElement element) {
  const cst::TextSpan span = element.span();
  return MarkKey{span.start, span.end, cst::to_raw(kind_of(element)), element.is_node()};
}

// Elements that carry no syntax for the comparison of bodies.
bool is_passed_over(CstElement element) {
  const CstKind kind = kind_of(element);
  if (element.is_node()) {
    return kind == CstKind::ROXYGEN_BLOCK;
  }
  return kind == CstKind::COMMENT || kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE ||
         kind == CstKind::SEMICOLON;
}

// The one expression among `elements` once the passed-over ones (and, for a
// block, its braces) are left out; null when there is none or several.
template <typename Range> CstElement single_expression(const Range &elements, bool braces) {
  CstElement only;
  for (const CstElement element : elements) {
    if (is_passed_over(element)) {
      continue;
    }
    if (braces && element.is_token() &&
        (kind_of(element) == CstKind::LBRACE || kind_of(element) == CstKind::RBRACE)) {
      continue;
    }
    if (only) {
      return {};
    }
    only = element;
  }
  return only && ast::Expr::cast_element(only) ? only : CstElement();
}

BodyMarks body_marks(CstNode root) {
  BodyMarks marks;
  const auto mark = [&marks](CstElement element) {
    if (element) {
      marks.insert(key_of(element));
    }
  };
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const CstNode node = event.element.as_node();
    switch (kind_of(node)) {
    case CstKind::IF_EXPR: {
      const ast::IfExpr typed = *ast::IfExpr::cast(node);
      if (const auto then_part = typed.then_elements()) {
        mark(single_expression(*then_part, false));
      }
      if (const auto else_part = typed.else_elements()) {
        mark(single_expression(*else_part, false));
      }
      break;
    }
    case CstKind::FOR_EXPR:
      mark(ast::ForExpr::cast(node)->body());
      break;
    case CstKind::WHILE_EXPR:
      mark(ast::WhileExpr::cast(node)->body());
      break;
    case CstKind::REPEAT_EXPR:
      mark(ast::RepeatExpr::cast(node)->body());
      break;
    case CstKind::FUNCTION_EXPR:
      mark(ast::FunctionExpr::cast(node)->body());
      break;
    default:
      break;
    }
  }
  return marks;
}

// Whether the `]` child of a `SUBSET2_EXPR` is the first of the two that
// close it: no `]` stands before it among its siblings.
bool is_first_split_closer(CstElement element) {
  for (CstElement before = element.prev_sibling(); before; before = before.prev_sibling()) {
    if (before.is_token() && kind_of(before) == CstKind::RBRACK) {
      return false;
    }
  }
  return true;
}

// Appends the events of `top` with an explicit stack, so deep trees need no
// deep recursion.
void push_element_events(CstElement top, const BodyMarks &marks, std::vector<SyntaxEvent> &events) {
  struct Step {
    CstElement element;
    bool leave;
  };
  std::vector<Step> stack{{top, false}};
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const CstElement element = step.element;
    const CstKind kind = kind_of(element);
    if (step.leave) {
      events.push_back(SyntaxEvent{SyntaxEvent::Kind::Leave, kind, {}, element.span()});
      continue;
    }
    if (element.is_token()) {
      if (kind == CstKind::RBRACK && element.as_token().parent() &&
          kind_of(element.as_token().parent()) == CstKind::SUBSET2_EXPR) {
        // A `[[` closed by two separate `]`: the first stands for `]]`, the
        // second is passed over, so `x[[1] ]` compares equal to `x[[1]]`.
        if (is_first_split_closer(element)) {
          events.push_back(
              SyntaxEvent{SyntaxEvent::Kind::Token, CstKind::RBRACK2, "]]", element.span()});
        }
        continue;
      }
      if (!is_passed_over(element)) {
        events.push_back(SyntaxEvent{SyntaxEvent::Kind::Token, kind, std::string(element.text()),
                                     element.span()});
      }
      continue;
    }
    const CstNode node = element.as_node();
    if (kind == CstKind::ROXYGEN_BLOCK) {
      continue;
    }
    if (kind == CstKind::BLOCK_EXPR && marks.contains(key_of(element))) {
      if (const CstElement only = single_expression(node.children(), true)) {
        stack.push_back({only, false});
        continue;
      }
    }
    const bool wrapper = kind == CstKind::ARG;
    if (!wrapper) {
      events.push_back(SyntaxEvent{SyntaxEvent::Kind::Enter, kind, {}, element.span()});
      stack.push_back({element, true});
    }
    for (CstElement child = node.last_child(); child; child = child.prev_sibling()) {
      stack.push_back({child, false});
    }
  }
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\0':
      out += "\\0";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

std::string event_or_end(const std::vector<SyntaxEvent> &events, std::size_t index) {
  return index < events.size() ? syntax_event_display(events[index]) : "<end of tree>";
}

std::string comment_or_none(const std::vector<std::string> &comments, std::size_t index) {
  return index < comments.size() ? "Some(" + debug_quoted(comments[index]) + ")" : "None";
}

} // namespace

std::string syntax_event_display(const SyntaxEvent &event) {
  const std::string_view name = cst::kind_name(event.syntax_kind);
  std::string head;
  switch (event.kind) {
  case SyntaxEvent::Kind::Enter:
    head = fmt::format("Enter({})", name);
    break;
  case SyntaxEvent::Kind::Token:
    head = fmt::format("Token({}, {})", name, debug_quoted(event.text));
    break;
  case SyntaxEvent::Kind::Leave:
    head = fmt::format("Leave({})", name);
    break;
  }
  return fmt::format("{} at {}..{}", head, event.span.start, event.span.end);
}

std::string verify_error_display(const VerifyError &error) {
  struct Display {
    std::string operator()(const VerifyError::Format &e) const {
      return format_error_display(e.error);
    }
    std::string operator()(const VerifyError::Reformat &e) const {
      return "formatted output failed verification: " + format_error_display(e.error);
    }
    std::string operator()(const VerifyError::SyntaxChanged &e) const {
      return "formatter verification failed (formatted output changed R syntax): " + e.message;
    }
    std::string operator()(const VerifyError::CommentsChanged &e) const {
      return "formatter verification failed (formatted output changed ordinary comments): " +
             e.message;
    }
    std::string operator()(const VerifyError::NotIdempotent &) const {
      return "formatter verification failed (non-idempotent output)";
    }
  };
  return std::visit(Display{}, error.value);
}

std::optional<std::string> syntax_difference(const std::vector<SyntaxEvent> &input,
                                             const std::vector<SyntaxEvent> &output) {
  const std::size_t n = std::min(input.size(), output.size());
  std::size_t k = 0;
  while (k < n && input[k].same_syntax(output[k])) {
    ++k;
  }
  if (k == n && input.size() == output.size()) {
    return std::nullopt;
  }
  return fmt::format("event {}: input {}, formatted {}", k, event_or_end(input, k),
                     event_or_end(output, k));
}

std::optional<std::string> comment_difference(const std::vector<std::string> &input,
                                              const std::vector<std::string> &output) {
  const std::size_t n = std::min(input.size(), output.size());
  std::size_t i = 0;
  while (i < n && input[i] == output[i]) {
    ++i;
  }
  if (i == n && input.size() == output.size()) {
    return std::nullopt;
  }
  return fmt::format("comment {}: input {}, formatted {}", i, comment_or_none(input, i),
                     comment_or_none(output, i));
}

std::vector<SyntaxEvent> syntax_events(CstNode root) {
  const BodyMarks marks = body_marks(root);
  std::vector<SyntaxEvent> events;
  push_element_events(root, marks, events);
  return events;
}

std::vector<std::string> collect_ordinary_comments(CstNode root) {
  std::vector<std::string> comments;
  for (auto it = root.preorder().begin(); it != root.preorder().end(); ++it) {
    const cst::WalkEvent event = *it;
    if (event.kind == cst::WalkEvent::Kind::Enter &&
        kind_of(event.element) == CstKind::ROXYGEN_BLOCK) {
      it.skip_subtree();
      continue;
    }
    if (event.kind == cst::WalkEvent::Kind::Token && kind_of(event.element) == CstKind::COMMENT) {
      const std::string_view text = event.element.text();
      const ByteRange kept = trim_end(text, {0, static_cast<std::uint32_t>(text.size())});
      comments.emplace_back(text.substr(kept.start, kept.length()));
    }
  }
  return comments;
}

std::expected<std::string, VerifyError>
format_and_verify(std::string_view text, const FormatOptions &options,
                  const parser::core::ParseOptions &parse_options) {
  const cst::ParseResult input = parser::core::parse(text, parse_options);
  if (!input.ok()) {
    return std::unexpected(
        VerifyError{VerifyError::Format{FormatError::ParseDiagnostics{input.errors.size()}}});
  }
  FormatResult<std::string> formatted = format_tree(input.root(), options, text);
  if (!formatted) {
    return std::unexpected(VerifyError{VerifyError::Format{std::move(formatted.error())}});
  }
  const cst::ParseResult output = parser::core::parse(*formatted, parse_options);
  if (!output.ok()) {
    return std::unexpected(
        VerifyError{VerifyError::Reformat{FormatError::ParseDiagnostics{output.errors.size()}}});
  }
  if (std::optional<std::string> difference =
          syntax_difference(syntax_events(input.root()), syntax_events(output.root()))) {
    return std::unexpected(VerifyError{VerifyError::SyntaxChanged{std::move(*difference)}});
  }
  if (std::optional<std::string> difference = comment_difference(
          collect_ordinary_comments(input.root()), collect_ordinary_comments(output.root()))) {
    return std::unexpected(VerifyError{VerifyError::CommentsChanged{std::move(*difference)}});
  }
  FormatResult<std::string> again = format_tree(output.root(), options, *formatted);
  if (!again) {
    return std::unexpected(VerifyError{VerifyError::Reformat{std::move(again.error())}});
  }
  if (*again != *formatted) {
    return std::unexpected(VerifyError{VerifyError::NotIdempotent{}});
  }
  return std::move(*formatted);
}

} // namespace orvex::formatter
