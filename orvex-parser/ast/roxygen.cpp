/*
 * Answers questions about a parsed roxygen block by walking the syntax tree on each call; nothing
 * is cached. Block and section queries find a section's tag as its first `ROXYGEN_TAG` child, and
 * the tag then reads its own tokens. Names and argument pieces are returned as views, while the
 * tag's text is built as a new string.
 */
#include "orvex-parser/ast/roxygen.hpp"

#include "orvex-base/white_space.hpp"

#include <utility>

namespace orvex::ast {

namespace {

// Looks at direct children only, so a match nested deeper is not found. Without a match it returns
// a null node, which `intro_section` tests for.
CstNode first_child_node_of_kind(CstNode node, CstKind kind) noexcept {
  for (CstElement element : all_children(node)) {
    if (element.is_node() && element_kind(element) == kind) {
      return element.as_node();
    }
  }
  return {};
}

} // namespace

std::string_view RoxygenTag::name() const noexcept {
  const CstToken name_token = token_of_kind(node(), CstKind::ROXYGEN_TAG_NAME);
  return name_token ? name_token.text() : std::string_view();
}

std::optional<std::string> RoxygenTag::text() const {
  CstToken anchor = token_of_kind(node(), CstKind::ROXYGEN_TAG_ARG);
  if (!anchor) {
    anchor = token_of_kind(node(), CstKind::ROXYGEN_TAG_NAME);
  }
  if (!anchor) {
    return std::nullopt;
  }
  // A file offset: whatever starts before it, such as the `@` and the name, stays out of the text.
  const std::uint32_t from = anchor.span().end;
  std::string joined;
  // A plain comment line among the tag's lines is no part of its text: it
  // goes with its line break.
  bool after_comment = false;
  for (cst::WalkEvent event : node().preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Token) {
      continue;
    }
    const CstElement token = event.element;
    const CstKind kind = element_kind(token);
    if (kind == CstKind::COMMENT) {
      after_comment = true;
      continue;
    }
    // The flag is cleared by whichever token follows the comment, so only a line break directly
    // after it is dropped.
    if (std::exchange(after_comment, false) && kind == CstKind::NEWLINE) {
      continue;
    }
    if (token.span().start >= from && kind != CstKind::ROXYGEN_MARKER) {
      joined += token.text();
    }
  }
  const std::string_view trimmed = trim(joined);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  // `trimmed` points into the local `joined`, so it must be copied before returning.
  return std::string(trimmed);
}

bool RoxygenTag::is_examples() const noexcept {
  const std::string_view tag_name = name();
  return tag_name == "examples" || tag_name == "examplesIf";
}

void RoxygenTag::CommaArgRange::iterator::advance() noexcept {
  // `<=` admits one last, empty piece after a trailing comma; the position then becomes size + 1
  // and the loop ends. For `x,,y` at offset 10, the calls give `x` at 10..11, skip the empty
  // piece, and give `y` at 13..14.
  while (position_ <= text_.size()) {
    std::size_t comma = text_.find(',', position_);
    if (comma == std::string_view::npos) {
      comma = text_.size();
    }
    const auto range =
        trim(text_, {static_cast<std::uint32_t>(position_), static_cast<std::uint32_t>(comma)});
    position_ = comma + 1;
    if (!range.empty()) {
      current_ = {text_.substr(range.start, range.length()),
                  {offset_ + range.start, offset_ + range.end}};
      done_ = false;
      return;
    }
  }
  done_ = true;
  current_ = {};
}

std::optional<RoxygenTag> RoxygenSection::tag() const noexcept {
  return RoxygenTag::cast(first_child_node_of_kind(node(), CstKind::ROXYGEN_TAG));
}

bool RoxygenSection::has_tag_text() const {
  const std::optional<RoxygenTag> own_tag = tag();
  if (own_tag && own_tag->text()) {
    return true;
  }
  for (CstElement element : node().children()) {
    // Nodes are compared by identity, so a second tag node in the section would count as text.
    if (element.is_node() && !(own_tag && element.as_node() == own_tag->node())) {
      return true;
    }
  }
  return false;
}

std::optional<RoxygenSection> RoxygenBlock::intro_section() const noexcept {
  for (CstElement element : node().children()) {
    if (element.is_node() && element_kind(element) == CstKind::ROXYGEN_SECTION &&
        !first_child_node_of_kind(element.as_node(), CstKind::ROXYGEN_TAG)) {
      return RoxygenSection::cast(element.as_node());
    }
  }
  return std::nullopt;
}

bool RoxygenBlock::has_tag(std::string_view name) const noexcept {
  for (CstElement element : node().children()) {
    if (!element.is_node() || element_kind(element) != CstKind::ROXYGEN_SECTION) {
      continue;
    }
    const std::optional<RoxygenTag> tag =
        RoxygenTag::cast(first_child_node_of_kind(element.as_node(), CstKind::ROXYGEN_TAG));
    // `name()` is also empty when the name token is missing; the token test keeps an empty `name`
    // from matching such a tag.
    if (tag && token_of_kind(tag->node(), CstKind::ROXYGEN_TAG_NAME) && tag->name() == name) {
      return true;
    }
  }
  return false;
}

} // namespace orvex::ast
