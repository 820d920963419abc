/*
 * Gives typed, read-only access to the records, fields and value lines of a DCF tree. A cast
 * checks language and kind before it wraps a node; the accessors then look up the wanted child
 * token anew on each call and fall back to an empty text or span. Lookup by name walks all records
 * and their fields.
 */
#include "orvex-parser/dcf/fields.hpp"

#include "orvex-base/error.hpp"

namespace orvex::dcf {

namespace {

// The empty handle is ruled out first, since the later tests go through the node. The language is
// tested as well because raw kinds are plain numbers that another language's tree may use with
// another meaning.
bool is_dcf_node_of(cst::CstNode node, DcfKind kind) {
  return node && node.tree()->language() == cst::Language::Dcf && node.raw_kind() == to_raw(kind);
}

cst::TextSpan empty_span_at(std::uint32_t offset) { return {offset, offset}; }

} // namespace

std::optional<DcfValueLine> DcfValueLine::cast(cst::CstNode node) {
  return is_dcf_node_of(node, kKind) ? std::optional(DcfValueLine(node)) : std::nullopt;
}

std::string_view DcfValueLine::text() const {
  const cst::CstToken token = dcf_token_of_kind(node_, DcfKind::VALUE_TEXT);
  return token ? token.text() : std::string_view();
}

cst::TextSpan DcfValueLine::text_range() const {
  const cst::CstToken token = dcf_token_of_kind(node_, DcfKind::VALUE_TEXT);
  return token ? token.span() : empty_span_at(node_.span().start);
}

std::optional<DcfField> DcfField::cast(cst::CstNode node) {
  return is_dcf_node_of(node, kKind) ? std::optional(DcfField(node)) : std::nullopt;
}

std::string_view DcfField::name() const {
  const cst::CstToken token = dcf_token_of_kind(node_, DcfKind::FIELD_NAME);
  return token ? token.text() : std::string_view();
}

cst::TextSpan DcfField::name_range() const {
  const cst::CstToken token = dcf_token_of_kind(node_, DcfKind::FIELD_NAME);
  return token ? token.span() : empty_span_at(node_.span().start);
}

// JoinedValue builds its text by the same rule; change both together to keep them equal.
std::string DcfField::value() const {
  std::string value;
  for (const DcfValueLine line : value_lines()) {
    const std::string_view text = line.text();
    if (text.empty()) {
      continue;
    }
    if (!value.empty()) {
      value.push_back('\n');
    }
    value.append(text);
  }
  return value;
}

cst::TextSpan DcfField::value_range() const {
  const auto lines = value_lines();
  if (lines.begin() == lines.end()) {
    return empty_span_at(node_.span().end);
  }
  // The last value line, found from the end: only comment lines can follow it.
  cst::CstElement last = node_.last_child();
  // This ends because the check above found at least one value line among the children.
  while (!(last.is_node() && last.raw_kind() == to_raw(DcfKind::VALUE_LINE))) {
    last = last.prev_sibling();
  }
  return {(*lines.begin()).syntax().span().start, last.span().end};
}

std::optional<DcfRecord> DcfRecord::cast(cst::CstNode node) {
  return is_dcf_node_of(node, kKind) ? std::optional(DcfRecord(node)) : std::nullopt;
}

DcfChildren<DcfRecord> dcf_records(cst::CstNode node) {
  check_invariant(!node || node.tree()->language() == cst::Language::Dcf,
                  "DCF records were read from a tree that is not a DCF tree");
  return DcfChildren<DcfRecord>(node);
}

std::optional<DcfField> find_dcf_field(cst::CstNode node, std::string_view name) {
  std::optional<DcfField> found;
  for (const DcfRecord record : dcf_records(node)) {
    for (const DcfField field : record.fields()) {
      if (field.name() == name) {
        // The search goes on after a match, so a later field replaces an earlier one: of two
        // "Imports" fields the second is returned.
        found = field;
      }
    }
  }
  return found;
}

} // namespace orvex::dcf
