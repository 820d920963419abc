// The checks of formatted output: reparse, syntax events, comments, idempotence.
#include "orvex-formatter/formatter/verify.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/siphash.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/roxygen_prose.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/quoting.hpp"
#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter {

namespace {

using cst::CstElement;
using cst::CstKind;

CstKind kind_of(CstElement element) { return cst::kind_from_raw(element.raw_kind()); }

// The blocks of a tree that stand as a body (of an `if` branch, a loop or a
// function), by node id: the formatter may add or drop the braces of a body
// that holds one expression, so such a block compares as its expression.
using BodyMarks = std::vector<bool>;

// Whether `kind` is one of the roxygen kinds: a block, or a piece of a `#'`
// line. Outside a block such a piece belongs to a `#'` line the parser left
// inside an expression (`function(a #' note` newline `, b)`); R reads that
// line as a comment, and it is compared as one (`CommentCursor`).
bool is_roxygen_kind(CstKind kind) noexcept {
  const auto raw = cst::to_raw(kind);
  return raw >= cst::to_raw(CstKind::ROXYGEN_MARKER) &&
         raw <= cst::to_raw(CstKind::ROXYGEN_MD_INDENTED_CODE);
}

// Elements that carry no syntax: comments, blanks, `;`, roxygen blocks and
// the `#'` lines among the tokens of an expression.
bool is_passed_over(CstElement element) {
  const CstKind kind = kind_of(element);
  if (is_roxygen_kind(kind)) {
    return true;
  }
  if (element.is_node()) {
    return false;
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

// Marks the bodies of `node` (an `if`, a loop or a function) among `marks`.
void mark_bodies(CstNode node, BodyMarks &marks) {
  // Only blocks are looked up; a body that is a token or another node
  // needs no mark.
  const auto mark = [&marks](CstElement element) {
    if (const CstNode body = element.as_node(); body && kind_of(body) == CstKind::BLOCK_EXPR) {
      marks[body.id().value()] = true;
    }
  };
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

// The events of a tree one at a time, with an explicit stack, so deep trees
// need no deep recursion and a comparison holds no list of events.
//
// Inside quoted code (a quoting call's arguments, a formula, the arguments
// of a capturing function of the file) R keeps the code as a parse tree that
// programs read, so there no body is marked: its braces count like any
// other token.
class EventCursor {
public:
  // A node's bodies are marked when the node is entered, before the walk
  // reaches them.
  explicit EventCursor(CstNode root)
      : marks_(root.tree()->node_count(), false), quoted_(ast::QuotedCode::of_file(root)) {
    stack_.push_back({root, false, false});
  }

  std::optional<SyntaxEvent> next() {
    while (!stack_.empty()) {
      const Step step = stack_.back();
      stack_.pop_back();
      const CstElement element = step.element;
      const CstKind kind = kind_of(element);
      if (step.leave) {
        if (step.closes_region) {
          --quoted_depth_;
        }
        return SyntaxEvent{SyntaxEvent::Kind::Leave, kind, {}, element.span()};
      }
      if (element.is_token()) {
        if (kind == CstKind::RBRACK && element.as_token().parent() &&
            kind_of(element.as_token().parent()) == CstKind::SUBSET2_EXPR) {
          // A `[[` closed by two separate `]`: the first stands for `]]`, the
          // second is passed over, so `x[[1] ]` compares equal to `x[[1]]`.
          if (is_first_split_closer(element)) {
            return SyntaxEvent{SyntaxEvent::Kind::Token, CstKind::RBRACK2, "]]", element.span()};
          }
          continue;
        }
        if (!is_passed_over(element)) {
          return SyntaxEvent{SyntaxEvent::Kind::Token, kind, element.text(), element.span()};
        }
        continue;
      }
      const CstNode node = element.as_node();
      if (is_passed_over(element)) {
        continue;
      }
      if (kind == CstKind::BLOCK_EXPR && marks_[node.id().value()]) {
        if (const CstElement only = single_expression(node.children(), true)) {
          stack_.push_back({only, false, false});
          continue;
        }
      }
      // An argument wrapper adds nothing: its children stand for it. No
      // wrapper opens a quoted region, so every region has its `Leave`.
      const bool wrapper = kind == CstKind::ARG;
      const bool opens = !wrapper && quoted_.opens_region(node);
      if (opens) {
        ++quoted_depth_;
      }
      if (quoted_depth_ == 0) {
        mark_bodies(node, marks_);
      }
      if (!wrapper) {
        stack_.push_back({element, true, opens});
      }
      for (std::uint32_t index = node.child_count(); index-- > 0;) {
        stack_.push_back({node.child(index), false, false});
      }
      if (!wrapper) {
        return SyntaxEvent{SyntaxEvent::Kind::Enter, kind, {}, element.span()};
      }
    }
    return std::nullopt;
  }

private:
  struct Step {
    CstElement element;
    bool leave;
    // The `Leave` of the root of a quoted region.
    bool closes_region;
  };
  BodyMarks marks_;
  ast::QuotedCode quoted_;
  std::uint32_t quoted_depth_ = 0;
  std::vector<Step> stack_;
};

// The ordinary comments of a tree one at a time, in text order: the
// comments outside roxygen blocks, and the `#'` lines outside them, each
// line read as one comment from its marker to its end.
class CommentCursor {
public:
  // Comments are tokens, and tokens are numbered in text order: a scan of
  // the token ids finds them in order without walking the nodes.
  explicit CommentCursor(CstNode root) : tree_(root.tree()) {
    if (const cst::CstToken first = root.first_token()) {
      next_ = first.id().value();
      end_ = root.last_token().id().value() + 1;
    }
  }

  std::optional<std::string> next() {
    while (next_ < end_) {
      const cst::CstToken token = tree_->token(cst::TokenId(next_++));
      const CstKind kind = kind_of(token);
      if ((kind != CstKind::COMMENT && kind != CstKind::ROXYGEN_MARKER) ||
          in_roxygen_block(token)) {
        continue;
      }
      std::string text(token.text());
      if (kind == CstKind::ROXYGEN_MARKER) {
        // The tokens of the line up to its line break, nodes' tokens too.
        while (next_ < end_) {
          const cst::CstToken part = tree_->token(cst::TokenId(next_));
          if (kind_of(part) == CstKind::NEWLINE) {
            break;
          }
          text += part.text();
          ++next_;
        }
      }
      const ByteRange kept = trim_end(text, {0, static_cast<std::uint32_t>(text.size())});
      return text.substr(kept.start, kept.length());
    }
    return std::nullopt;
  }

private:
  static bool in_roxygen_block(cst::CstToken token) {
    for (CstNode node = token.parent(); node; node = node.parent()) {
      if (kind_of(node) == CstKind::ROXYGEN_BLOCK) {
        return true;
      }
    }
    return false;
  }

  const cst::SyntaxTree *tree_;
  std::uint32_t next_ = 0;
  std::uint32_t end_ = 0;
};

// Reads both cursors in step and returns the index and the two items (none
// for a side that has ended) at the first place they differ.
template <typename Item, typename A, typename B, typename Same>
std::optional<std::tuple<std::size_t, std::optional<Item>, std::optional<Item>>>
first_difference(A a, B b, Same same) {
  for (std::size_t index = 0;; ++index) {
    std::optional<Item> left = a.next();
    std::optional<Item> right = b.next();
    if (!left && !right) {
      return std::nullopt;
    }
    if (!left || !right || !same(*left, *right)) {
      return std::tuple{index, std::move(left), std::move(right)};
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

std::string event_or_end(const std::optional<SyntaxEvent> &event) {
  return event ? syntax_event_display(*event) : "<end of tree>";
}

std::string comment_or_none(const std::optional<std::string> &comment) {
  return comment ? "Some(" + debug_quoted(*comment) + ")" : "None";
}

template <typename A, typename B> std::optional<std::string> event_difference(A a, B b) {
  const auto found = first_difference<SyntaxEvent>(
      std::move(a), std::move(b),
      [](const SyntaxEvent &x, const SyntaxEvent &y) { return x.same_syntax(y); });
  if (!found) {
    return std::nullopt;
  }
  const auto &[index, input, output] = *found;
  return fmt::format("event {}: input {}, formatted {}", index, event_or_end(input),
                     event_or_end(output));
}

template <typename A, typename B> std::optional<std::string> comment_list_difference(A a, B b) {
  const auto found = first_difference<std::string>(
      std::move(a), std::move(b),
      [](const std::string &x, const std::string &y) { return x == y; });
  if (!found) {
    return std::nullopt;
  }
  const auto &[index, input, output] = *found;
  return fmt::format("comment {}: input {}, formatted {}", index, comment_or_none(input),
                     comment_or_none(output));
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
      // The place of a parse diagnostic is in the formatted output, not in
      // the file, and the message says so.
      if (const auto *parse = std::get_if<FormatError::ParseDiagnostics>(&e.error.value);
          parse != nullptr && parse->line > 0) {
        return fmt::format("formatted output failed verification: the output does not parse at "
                           "line {}, column {}: {}",
                           parse->line, parse->column, parse_diagnostics_summary(*parse));
      }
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
    std::string operator()(const VerifyError::RoxygenChanged &e) const {
      return "formatter verification failed (formatted output changed roxygen documentation): " +
             e.message;
    }
  };
  return std::visit(Display{}, error.value);
}

std::optional<std::string> syntax_difference(CstNode input, CstNode output) {
  return event_difference(EventCursor(input), EventCursor(output));
}

std::optional<std::string> comment_difference(CstNode input, CstNode output) {
  return comment_list_difference(CommentCursor(input), CommentCursor(output));
}

std::optional<VerifyError> compare_output_tree(CstNode input, CstNode output) {
  if (std::optional<std::string> difference = syntax_difference(input, output)) {
    return VerifyError{VerifyError::SyntaxChanged{std::move(*difference)}};
  }
  if (std::optional<std::string> difference = comment_difference(input, output)) {
    return VerifyError{VerifyError::CommentsChanged{std::move(*difference)}};
  }
  if (std::optional<std::string> difference = roxygen_prose_difference(input, output)) {
    return VerifyError{VerifyError::RoxygenChanged{std::move(*difference)}};
  }
  return std::nullopt;
}

namespace {

// The digest key, drawn once per process so that no input can be made to
// collide on purpose.
struct FingerprintKey {
  std::uint64_t k[4];
};

const FingerprintKey &fingerprint_key() {
  static const FingerprintKey key = [] {
    std::random_device device;
    FingerprintKey drawn{};
    for (std::uint64_t &half : drawn.k) {
      half = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    return drawn;
  }();
  return key;
}

// Writes one piece of a digest: one word with the tag, the kind and the
// text's length (below 2^40, as every text is below 4 GiB), then the text,
// so that adjacent texts cannot run into each other.
void write_piece(SipHasher &hasher, std::uint8_t tag, std::uint16_t kind, std::string_view text) {
  hasher.write_u64_le(std::uint64_t{tag} << 56 | std::uint64_t{kind} << 40 |
                      static_cast<std::uint64_t>(text.size()));
  hasher.write(text);
}

} // namespace

OutputFingerprint output_fingerprint(CstNode root) {
  const FingerprintKey &key = fingerprint_key();
  SipHasher first(2, 4, key.k[0], key.k[1]);
  SipHasher second(2, 4, key.k[2], key.k[3]);
  const auto write = [&](std::uint8_t tag, std::uint16_t kind, std::string_view text) {
    write_piece(first, tag, kind, text);
    write_piece(second, tag, kind, text);
  };
  EventCursor events(root);
  while (const std::optional<SyntaxEvent> event = events.next()) {
    write(static_cast<std::uint8_t>(event->kind), cst::to_raw(event->syntax_kind), event->text);
  }
  CommentCursor comments(root);
  while (const std::optional<std::string> comment = comments.next()) {
    write(0xFF, 0, *comment);
  }
  RoxygenProseCursor prose(root);
  while (const std::optional<ProseItem> item = prose.next()) {
    write(0xF0 | static_cast<std::uint8_t>(item->kind), cst::to_raw(item->node_kind), item->text);
  }
  return {first.finish(), second.finish()};
}

std::expected<cst::ParseResult, VerifyError>
verify_output_text(cst::ParseResult input, std::string_view text, std::string_view formatted,
                   const parser::core::ParseOptions &parse_options) {
  const OutputFingerprint before = output_fingerprint(input.root());
  input = {};
  cst::ParseResult output = parser::core::parse(formatted, parse_options);
  if (!output.ok()) {
    return std::unexpected(
        VerifyError{VerifyError::Reformat{parse_failure(formatted, output.errors)}});
  }
  if (output_fingerprint(output.root()) != before) {
    input = parser::core::parse(text, parse_options);
    if (std::optional<VerifyError> changed = compare_output_tree(input.root(), output.root())) {
      return std::unexpected(std::move(*changed));
    }
    throw InvariantError("the digests of two trees differ, but not their syntax or comments");
  }
  return output;
}

std::expected<std::string, VerifyError>
format_and_verify(std::string_view text, const FormatOptions &options,
                  const parser::core::ParseOptions &parse_options) {
  cst::ParseResult input = parser::core::parse(text, parse_options);
  if (!input.ok()) {
    return std::unexpected(VerifyError{VerifyError::Format{parse_failure(text, input.errors)}});
  }
  FormatResult<std::string> formatted = format_tree(input.root(), options, text);
  if (!formatted) {
    return std::unexpected(VerifyError{VerifyError::Format{std::move(formatted.error())}});
  }
  std::expected<cst::ParseResult, VerifyError> output =
      verify_output_text(std::move(input), text, *formatted, parse_options);
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }
  FormatResult<std::string> again = format_tree(output->root(), options, *formatted);
  if (!again) {
    return std::unexpected(VerifyError{VerifyError::Reformat{std::move(again.error())}});
  }
  if (*again != *formatted) {
    return std::unexpected(VerifyError{VerifyError::NotIdempotent{}});
  }
  return std::move(*formatted);
}

} // namespace orvex::formatter
