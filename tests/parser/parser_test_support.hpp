// Helpers shared by the parser tests: a compact one-line form of a tree and
// of a parse's diagnostics, so that table cases stay readable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::parser::testing {

// `piece`, `n` times over.
inline std::string repeat(std::string_view piece, int n) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    out += piece;
  }
  return out;
}

/// The children of the root in a compact form: a node is `KIND[children]`,
/// a token its text, except whitespace (`_`), line breaks (`nl`) and tokens
/// that are empty of visible text. `x <- 1` gives `ASSIGNMENT_EXPR[x _ <- _ 1]`.
inline std::string shape(cst::CstNode node) {
  std::string out;
  bool first = true;
  for (cst::WalkEvent event : node.preorder()) {
    const cst::CstElement element = event.element;
    if (element == cst::CstElement(node)) {
      continue;
    }
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      out += ']';
      first = false;
      continue;
    }
    if (!first) {
      out += ' ';
    }
    if (event.kind == cst::WalkEvent::Kind::Enter) {
      out += cst::kind_name(element.kind());
      out += '[';
      first = true;
      continue;
    }
    first = false;
    switch (element.kind()) {
    case cst::CstKind::WHITESPACE:
      out += '_';
      break;
    case cst::CstKind::NEWLINE:
      out += "nl";
      break;
    default:
      out += element.text();
      break;
    }
  }
  return out;
}

/// The diagnostics as "message@start..end", in order.
inline std::vector<std::string> messages(const cst::ParseResult &result) {
  std::vector<std::string> out;
  for (const cst::ParseError &error : result.errors) {
    out.push_back(error.message + "@" + std::to_string(error.span.start) + ".." +
                  std::to_string(error.span.end));
  }
  return out;
}

inline cst::ParseResult parse_text(std::string_view text) {
  return core::parse(text, core::ParseOptions{});
}

/// The tree's token texts joined in document order.
inline std::string tree_text(cst::CstNode root) {
  std::string out;
  for (cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token) {
      out += event.element.text();
    }
  }
  return out;
}

} // namespace orvex::parser::testing

#include <algorithm>

#include "orvex-parser/cst/verify.hpp"
#include "orvex-parser/parser/expr.hpp"

namespace orvex::parser::testing {

/// Deepest tree a parse may build: three tree levels per nesting level
/// (`CALL_EXPR`, `ARG_LIST`, `ARG`) and a few for the root, error and
/// roxygen nodes. Flat chains are not counted (see `continues_flat_chain`).
inline constexpr std::uint32_t kMaxTreeDepth = 3 * expr::kMaxNestingDepth + 8;

/// Whether `node` continues its parent's flat chain: the left operand of a
/// binary expression that is itself one (`a + b` in `a + b + c`), or the
/// `if` of an `else if`. Such chains are as long as the input makes them.
inline bool continues_flat_chain(cst::CstNode node) {
  const cst::CstNode parent = node.parent();
  if (!parent || parent.kind() != node.kind()) {
    return false;
  }
  if (node.kind() == cst::CstKind::BINARY_EXPR) {
    return parent.first_child_node() == node;
  }
  if (node.kind() != cst::CstKind::IF_EXPR) {
    return false;
  }
  for (cst::CstElement before = cst::CstElement(node).prev_sibling(); before;
       before = before.prev_sibling()) {
    const cst::CstKind kind = before.kind();
    if (kind != cst::CstKind::WHITESPACE && kind != cst::CstKind::NEWLINE &&
        kind != cst::CstKind::COMMENT) {
      return kind == cst::CstKind::ELSE_KW;
    }
  }
  return false;
}

/// Checks what every parse must give, whatever the input: the tree verifies
/// (`cst::verify`), its tokens give back `text`, it is no deeper than
/// `kMaxTreeDepth`, and every diagnostic lies within the input. Returns the
/// first breach, or an empty string.
inline std::string check_tree(std::string_view text, const cst::ParseResult &result) {
  if (const auto verified = cst::verify(*result.tree); !verified) {
    return verified.error();
  }
  const cst::CstNode root = result.root();
  if (result.tree->text() != text || tree_text(root) != text) {
    return "the tree's text differs from the input";
  }
  std::uint32_t depth = 0;
  for (cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token ||
        continues_flat_chain(event.element.as_node())) {
      continue;
    }
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      --depth;
    } else if (++depth > kMaxTreeDepth) {
      return "the tree is deeper than " + std::to_string(kMaxTreeDepth);
    }
  }
  for (const cst::ParseError &error : result.errors) {
    if (error.span.start > error.span.end || error.span.end > text.size()) {
      return "a diagnostic's span lies outside the input";
    }
  }
  return {};
}

} // namespace orvex::parser::testing
