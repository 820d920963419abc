// Typed views on DCF trees: records, fields and value lines, and the lookup
// of a field by name. They only read the tree and never fail; a part the
// parser did not build reads as empty. Text comes back as views into the
// tree's source (valid while the tree lives), so reading a field allocates
// nothing; only `DcfField::value` builds a string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::dcf {

/// The child nodes of one kind among a node's children, as views of type
/// `View` (which names its node kind as `View::kKind`). Other children are
/// passed over; nothing is allocated.
template <typename View> class DcfChildren {
public:
  class iterator {
  public:
    using value_type = View;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(cst::CstNode::Children::iterator at, cst::CstNode::Children::iterator end)
        : at_(at), end_(end) {
      settle();
    }
    View operator*() const noexcept { return View((*at_).as_node()); }
    iterator &operator++() noexcept {
      ++at_;
      settle();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) noexcept { return a.at_ == b.at_; }

  private:
    void settle() noexcept {
      while (at_ != end_ && !((*at_).is_node() && (*at_).raw_kind() == to_raw(View::kKind))) {
        ++at_;
      }
    }
    cst::CstNode::Children::iterator at_;
    cst::CstNode::Children::iterator end_;
  };

  explicit DcfChildren(cst::CstNode node)
      : children_(node ? node.children() : cst::CstNode::Children()) {}
  [[nodiscard]] iterator begin() const noexcept {
    return iterator(children_.begin(), children_.end());
  }
  [[nodiscard]] iterator end() const noexcept { return iterator(children_.end(), children_.end()); }

private:
  cst::CstNode::Children children_;
};

/// One line of a field value: a `VALUE_LINE` node.
class DcfValueLine {
public:
  static constexpr DcfKind kKind = DcfKind::VALUE_LINE;

  /// The view of `node`, or none when it is not a `VALUE_LINE` of a DCF tree.
  static std::optional<DcfValueLine> cast(cst::CstNode node);

  [[nodiscard]] cst::CstNode syntax() const noexcept { return node_; }
  /// The line's `VALUE_TEXT` (already free of white space at both ends); the
  /// empty view when the line has none (only white space or a line end).
  [[nodiscard]] std::string_view text() const;
  /// The span of the `VALUE_TEXT`; the empty span at the line's start when
  /// there is none.
  [[nodiscard]] cst::TextSpan text_range() const;

private:
  template <typename View> friend class DcfChildren;
  explicit DcfValueLine(cst::CstNode node) : node_(node) {}
  cst::CstNode node_;
};

/// One field: a `FIELD` node.
class DcfField {
public:
  static constexpr DcfKind kKind = DcfKind::FIELD;

  /// The view of `node`, or none when it is not a `FIELD` of a DCF tree.
  static std::optional<DcfField> cast(cst::CstNode node);

  [[nodiscard]] cst::CstNode syntax() const noexcept { return node_; }
  /// The text of the `FIELD_NAME`; the empty view for a line that starts
  /// with its colon.
  [[nodiscard]] std::string_view name() const;
  /// The span of the `FIELD_NAME`; without one, the empty span at the start
  /// of the field.
  [[nodiscard]] cst::TextSpan name_range() const;
  /// The value lines in order; comment lines between them are passed over.
  [[nodiscard]] DcfChildren<DcfValueLine> value_lines() const {
    return DcfChildren<DcfValueLine>(node_);
  }
  /// The value: the texts of the value lines that are not empty, joined by
  /// one line feed each. "Imports:" followed by the lines "  rlang," and
  /// "  tibble" has the value "rlang,\ntibble"; no value line, or only empty
  /// ones, give the empty value.
  [[nodiscard]] std::string value() const;
  /// From the start of the first value line to the end of the last one: the
  /// white space after the colon, continuation indents, comment lines between
  /// value lines and the last line end are inside. Without a value line, the
  /// empty span at the end of the field.
  [[nodiscard]] cst::TextSpan value_range() const;

private:
  template <typename View> friend class DcfChildren;
  explicit DcfField(cst::CstNode node) : node_(node) {}
  cst::CstNode node_;
};

/// One record: a `RECORD` node.
class DcfRecord {
public:
  static constexpr DcfKind kKind = DcfKind::RECORD;

  /// The view of `node`, or none when it is not a `RECORD` of a DCF tree.
  static std::optional<DcfRecord> cast(cst::CstNode node);

  [[nodiscard]] cst::CstNode syntax() const noexcept { return node_; }
  /// The fields in order; malformed and comment lines are passed over.
  [[nodiscard]] DcfChildren<DcfField> fields() const { return DcfChildren<DcfField>(node_); }

private:
  template <typename View> friend class DcfChildren;
  explicit DcfRecord(cst::CstNode node) : node_(node) {}
  cst::CstNode node_;
};

/// The records among a node's children (callers pass the document node);
/// none for an empty handle. A node of an R tree throws `InvariantError`,
/// since its raw kinds would be misread as DCF kinds.
DcfChildren<DcfRecord> dcf_records(cst::CstNode node);

/// The field named exactly `name` (byte for byte, with case) among the
/// fields of every record below `node` (callers pass the document node);
/// the last one in text order when several match, also across records; none
/// when none does. A field without a name has the empty name.
std::optional<DcfField> find_dcf_field(cst::CstNode node, std::string_view name);

} // namespace orvex::dcf
