// Helpers for the typed-view tests: find the first node of a kind in a parsed
// text, and print elements and element ranges compactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "tests/parser/parser_test_support.hpp"

namespace orvex::ast::testing {

/// The first node of `kind` in preorder below `root`; null when none.
inline CstNode first_node(CstNode root, CstKind kind) {
  for (cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter && element_kind(event.element) == kind) {
      return event.element.as_node();
    }
  }
  return {};
}

/// An element's text, "<none>" for a null one; whitespace shows as `_` and a
/// line break as `nl`.
inline std::string show(CstElement element) {
  if (!element) {
    return "<none>";
  }
  switch (element_kind(element)) {
  case CstKind::WHITESPACE:
    return "_";
  case CstKind::NEWLINE:
    return "nl";
  default:
    return std::string(element.text());
  }
}

/// The elements of a range joined by `|`.
template <typename Range> std::string show_all(const Range &range) {
  std::string out;
  for (auto element : range) {
    if (!out.empty()) {
      out += '|';
    }
    out += show(element);
  }
  return out;
}

/// `show_all` of an optional range; "<none>" when it is none.
template <typename Range> std::string show_all(const std::optional<Range> &range) {
  return range ? show_all(*range) : "<none>";
}

/// Builds a tree by hand, for shapes the parser does not make: `enter` a
/// node, add tokens by kind and text, `leave`; `build` wraps it all in ROOT.
class Sketch {
public:
  Sketch &enter(CstKind kind) {
    events_.push_back(cst::TreeEvent::enter(kind));
    return *this;
  }
  Sketch &token(CstKind kind, std::string_view text) {
    const auto start = static_cast<std::uint32_t>(source_.size());
    source_ += text;
    events_.push_back(cst::TreeEvent::token(tokens_.size()));
    tokens_.push_back({start, static_cast<std::uint32_t>(source_.size()), cst::to_raw(kind)});
    return *this;
  }
  Sketch &leave() {
    events_.push_back(cst::TreeEvent::leave());
    return *this;
  }
  [[nodiscard]] cst::TreePtr build() const {
    return cst::build_tree(SharedText(source_), tokens_, events_);
  }

private:
  std::string source_;
  std::vector<cst::SourceToken> tokens_;
  std::vector<cst::TreeEvent> events_;
};

} // namespace orvex::ast::testing
