#include "orvex-formatter/formatter/rules/helpers.hpp"

#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter::rules {

namespace {

bool is_layout_trivia(CstElement element) noexcept {
  if (!element.is_token()) {
    return false;
  }
  const cst::CstKind kind = cst::kind_from_raw(element.raw_kind());
  return kind == cst::CstKind::WHITESPACE || kind == cst::CstKind::NEWLINE;
}

} // namespace

ElementVec children_with_tokens_vec(CstNode node) {
  ElementVec out;
  if (!node) {
    return out;
  }
  CstElement child = node.first_child();
  if (child) {
    out.reserve(4);
  }
  for (; child; child = child.next_sibling()) {
    out.push_back(child);
  }
  return out;
}

ElementVec significant_children_vec(CstNode node) {
  ElementVec out;
  if (!node) {
    return out;
  }
  for (CstElement child = node.first_child(); child; child = child.next_sibling()) {
    if (is_layout_trivia(child)) {
      continue;
    }
    if (out.empty()) {
      out.reserve(4);
    }
    out.push_back(child);
  }
  return out;
}

std::vector<const CstElement *> significant_element_refs(Elements elements) {
  std::vector<const CstElement *> out;
  for (const CstElement &element : elements) {
    if (!is_layout_trivia(element)) {
      out.push_back(&element);
    }
  }
  return out;
}

} // namespace orvex::formatter::rules
