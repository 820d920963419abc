// Typed views over a parsed `#'` block: the block, its sections and the tag
// that opens each tagged section.
//
// The shape read here: a `ROXYGEN_BLOCK` holds `ROXYGEN_SECTION` nodes. When
// the block has lines before its first tag, its first section holds them and
// has no `ROXYGEN_TAG`; every other section starts with a tag line and holds
// one `ROXYGEN_TAG` node, beside which stand the section's other nodes
// (paragraphs, code, lists). A tag holds `ROXYGEN_AT`, `ROXYGEN_TAG_NAME`
// (the name without `@`), an optional `ROXYGEN_TAG_ARG`, and the text the tag
// keeps, which may run over continuation lines with their `#'` markers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/ast/elements.hpp"

namespace orvex::ast {

class RoxygenTag : public TypedNode<RoxygenTag, CstKind::ROXYGEN_TAG> {
public:
  /// The first `ROXYGEN_TAG_NAME` child's text (no `@`); empty without one.
  [[nodiscard]] std::string_view name() const noexcept;
  /// The tag's text after its argument (after its name when it has none):
  /// every token of the tag's subtree from there on except the `#'` markers,
  /// joined, so continuation lines keep their line breaks and indentation,
  /// and trimmed of Unicode white space. None when that leaves nothing, as
  /// for `@export` alone. Joining across markers needs a copy.
  [[nodiscard]] std::optional<std::string> text() const;
  /// True for `@examples` and `@examplesIf`.
  [[nodiscard]] bool is_examples() const noexcept;

  /// One comma-separated piece of the tag's argument, trimmed.
  struct CommaArg {
    std::string_view text;
    /// Byte offsets in the file of the trimmed piece.
    TextSpan span;
    friend bool operator==(const CommaArg &, const CommaArg &) = default;
  };

  /// The pieces of the `ROXYGEN_TAG_ARG` text between commas, trimmed,
  /// empty ones dropped: `x,,y` gives `x` and `y`, `x,` gives `x`.
  class CommaArgRange {
  public:
    class iterator {
    public:
      using value_type = CommaArg;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(std::string_view text, std::uint32_t offset, std::size_t position) noexcept
          : text_(text), offset_(offset), position_(position) {
        advance();
      }
      const CommaArg &operator*() const noexcept { return current_; }
      const CommaArg *operator->() const noexcept { return &current_; }
      iterator &operator++() noexcept {
        advance();
        return *this;
      }
      iterator operator++(int) noexcept {
        iterator old = *this;
        advance();
        return old;
      }
      friend bool operator==(const iterator &a, const iterator &b) noexcept {
        return a.done_ == b.done_ && (a.done_ || a.position_ == b.position_);
      }

    private:
      void advance() noexcept;
      std::string_view text_;
      std::uint32_t offset_ = 0;
      std::size_t position_ = 0; // where the next piece starts; past the end when none
      bool done_ = true;
      CommaArg current_{};
    };

    CommaArgRange() = default;
    explicit CommaArgRange(CstToken arg) noexcept : arg_(arg) {}
    [[nodiscard]] iterator begin() const noexcept {
      return arg_ ? iterator(arg_.text(), arg_.span().start, 0) : iterator();
    }
    [[nodiscard]] iterator end() const noexcept { return {}; }
    [[nodiscard]] bool empty() const noexcept { return begin() == end(); }

  private:
    CstToken arg_;
  };

  /// Empty when the tag has no `ROXYGEN_TAG_ARG`. `@param x, y desc` has the
  /// argument `x,` (the argument ends at the space) and gives `x` alone.
  [[nodiscard]] CommaArgRange comma_separated_args() const noexcept {
    return CommaArgRange(token_of_kind(node(), CstKind::ROXYGEN_TAG_ARG));
  }

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class RoxygenSection : public TypedNode<RoxygenSection, CstKind::ROXYGEN_SECTION> {
public:
  /// The first `ROXYGEN_TAG` child; none for the untagged intro section.
  [[nodiscard]] std::optional<RoxygenTag> tag() const noexcept;
  /// True when the tag has text, or when the section has a child node other
  /// than its tag (a paragraph, code, a list beside it); for the intro
  /// section, when it has any child node.
  [[nodiscard]] bool has_tag_text() const;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class RoxygenBlock : public TypedNode<RoxygenBlock, CstKind::ROXYGEN_BLOCK> {
public:
  /// The first section without a tag; none when every section has one.
  [[nodiscard]] std::optional<RoxygenSection> intro_section() const noexcept;
  /// True when some section's tag is named `name`, byte for byte (no `@`,
  /// case-sensitive).
  [[nodiscard]] bool has_tag(std::string_view name) const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

} // namespace orvex::ast
