// The DESCRIPTION formatting plan: one walk over the root's children, one
// over the record's, a layout per field by its class, the encoding check,
// and last a stable sort of the fields into their canonical order.
#include "orvex-formatter/formatter/description/plan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "orvex-base/error.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/dcf/deps.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::formatter::description::plan {

namespace {

using dcf::DcfKind;
using dcf::UnformattedReason;

std::unexpected<UnformattedReason> fail_with(UnformattedReason reason) {
  return std::unexpected(std::move(reason));
}

std::unexpected<UnformattedReason> unrecognized_structure() {
  return fail_with({UnformattedReason::UnrecognizedStructure{}});
}

// ---- Field classes ------------------------------------------------------

constexpr std::array<std::string_view, 8> kCommaListFields = {
    "Depends",  "Imports",  "Remotes",   "Suggests",
    "Enhances", "RdMacros", "LinkingTo", "VignetteBuilder"};

constexpr std::array<std::string_view, 3> kCollationFields = {"Collate", "Collate.unix",
                                                              "Collate.windows"};

constexpr std::array<std::string_view, 2> kRValueFields = {"Authors@R", "Roxygen"};

constexpr std::array<std::string_view, 28> kTextFields = {"Type",
                                                          "Package",
                                                          "Title",
                                                          "Version",
                                                          "Date",
                                                          "Author",
                                                          "Maintainer",
                                                          "Description",
                                                          "License",
                                                          "URL",
                                                          "BugReports",
                                                          "Priority",
                                                          "Encoding",
                                                          "Language",
                                                          "OS_type",
                                                          "SystemRequirements",
                                                          "RoxygenNote",
                                                          "Additional_repositories",
                                                          "LazyData",
                                                          "LazyLoad",
                                                          "KeepSource",
                                                          "ByteCompile",
                                                          "ZipData",
                                                          "Biarch",
                                                          "BuildVignettes",
                                                          "NeedsCompilation",
                                                          "License_is_FOSS",
                                                          "License_restricts_use"};

// The canonical fields, in output order; group 0.
constexpr std::array<std::string_view, 20> kCanonicalOrder = {
    "Type",      "Package",    "Title",           "Version",     "Date",
    "Authors@R", "Author",     "Maintainer",      "Description", "License",
    "URL",       "BugReports", "Depends",         "Imports",     "Suggests",
    "Enhances",  "LinkingTo",  "VignetteBuilder", "RdMacros",    "Remotes"};

// The collation fields, always last; group 2.
constexpr std::array<std::string_view, 3> kCollationOrder = {"Collate", "Collate.windows",
                                                             "Collate.unix"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N> &names, std::string_view name) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

template <std::size_t N>
std::optional<std::uint8_t> position_in(const std::array<std::string_view, N> &names,
                                        std::string_view name) noexcept {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(found - names.begin());
}

// ---- Comparison ---------------------------------------------------------

unsigned char ascii_lower(unsigned char byte) noexcept {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Byte by byte with ASCII letters folded to lower case, a prefix first; ties
// are broken by the plain bytes, so the order is total and `Foo` < `foo`.
bool folded_less(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char left = ascii_lower(static_cast<unsigned char>(a[i]));
    const unsigned char right = ascii_lower(static_cast<unsigned char>(b[i]));
    if (left != right) {
      return left < right;
    }
  }
  if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  return a < b;
}

// ---- Words --------------------------------------------------------------

// Calls `take` with each piece of `text` between runs of White_Space.
template <typename Take> void for_each_word(std::string_view text, Take take) {
  std::size_t position = 0;
  std::size_t word_start = 0;
  while (position < text.size()) {
    const std::uint32_t space = white_space_length_at(text, position);
    if (space == 0) {
      ++position;
      continue;
    }
    if (position > word_start) {
      take(text.substr(word_start, position - word_start));
    }
    position += space;
    word_start = position;
  }
  if (position > word_start) {
    take(text.substr(word_start, position - word_start));
  }
}

bool has_line_break(std::string_view text) noexcept {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// ---- Layouts by class -----------------------------------------------------

// "name" or "name (constraints)". The recognised constraints are written
// with one space after each operator; when that would differ from the raw
// text in more than white space (an unrecognised piece, a missing operator),
// the raw text is kept with its white space collapsed instead.
std::string render_dependency(const dcf::deps::Dependency &entry) {
  std::string name(entry.name.view());
  if (!entry.constraint_text) {
    return name;
  }
  std::string constraints;
  for (const dcf::deps::VersionConstraint &constraint : entry.constraints) {
    if (!constraints.empty()) {
      constraints += ", ";
    }
    constraints += dcf::deps::version_op_text(constraint.op);
    constraints += ' ';
    constraints += constraint.version.view();
  }
  const std::string_view raw = entry.constraint_text->view();
  if (strip_whitespace(constraints) != strip_whitespace(raw)) {
    constraints = collapse_whitespace(raw);
  }
  return fmt::format("{} ({})", name, constraints);
}

layout::Lines value_lines_layout(dcf::DcfField field) {
  layout::Lines lines;
  for (const dcf::DcfValueLine line : field.value_lines()) {
    lines.lines.emplace_back(line.text());
  }
  return lines;
}

FieldLayout comma_list_layout(std::string_view name, dcf::DcfField field,
                              const std::string &value) {
  std::vector<std::string> entries;
  for (const dcf::deps::Dependency &dependency : dcf::deps::dependencies(field)) {
    entries.push_back(render_dependency(dependency));
  }
  if (entries.empty()) {
    if (trim(value).empty()) {
      return layout::CommaList{};
    }
    return value_lines_layout(field);
  }
  // The entries must say exactly what the value says, white space aside: a
  // trailing comma, an empty entry or text the dependency reader passed over
  // would otherwise be lost.
  std::string joined;
  for (const std::string &entry : entries) {
    if (!joined.empty()) {
      joined += ',';
    }
    joined += entry;
  }
  if (strip_whitespace(joined) != strip_whitespace(value)) {
    return value_lines_layout(field);
  }
  // A name written over two lines without a comma ("a\n    b") is one entry
  // holding a line feed; printed behind four spaces, its second half would
  // start a line of its own at the left margin and read as a new field.
  if (std::any_of(entries.begin(), entries.end(),
                  [](const std::string &entry) { return has_line_break(entry); })) {
    return value_lines_layout(field);
  }
  if (!is_order_significant(name)) {
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const std::string &a, const std::string &b) { return dependency_entry_less(a, b); });
  }
  return layout::CommaList{std::move(entries)};
}

// File names separated by white space; a name that starts with a quote runs
// to the next quote of the same kind, white space inside included.
FieldLayout quoted_list_layout(dcf::DcfField field, std::string_view value) {
  std::vector<std::string> names;
  std::size_t position = 0;
  while (position < value.size()) {
    if (const std::uint32_t space = white_space_length_at(value, position); space > 0) {
      position += space;
      continue;
    }
    std::string_view name;
    const char first = value[position];
    if (first == '"' || first == '\'') {
      const std::size_t close = value.find(first, position + 1);
      if (close == std::string_view::npos) {
        return value_lines_layout(field);
      }
      name = value.substr(position + 1, close - position - 1);
      position = close + 1;
    } else {
      const std::size_t start = position;
      while (position < value.size() && white_space_length_at(value, position) == 0) {
        ++position;
      }
      name = value.substr(start, position - start);
    }
    // Every name is printed between single quotes, one a line: a single
    // quote inside would end it early, and a line break inside would put its
    // rest at the left margin, where it reads as a new field.
    if (name.find('\'') != std::string_view::npos || has_line_break(name)) {
      return value_lines_layout(field);
    }
    names.emplace_back(name);
  }
  return layout::QuotedList{std::move(names)};
}

FieldLayout class_layout(std::string_view name, dcf::DcfField field) {
  const std::string value = field.value();
  if (is_one_of(kCommaListFields, name)) {
    return comma_list_layout(name, field, value);
  }
  if (is_one_of(kCollationFields, name)) {
    return quoted_list_layout(field, value);
  }
  if (is_one_of(kRValueFields, name)) {
    return layout::RCode{value};
  }
  if (is_one_of(kTextFields, name)) {
    return layout::Text{collapse_whitespace(value)};
  }
  return value_lines_layout(field);
}

// ---- Walks --------------------------------------------------------------

// The state of the record walk: the steps so far, the names seen, and the
// comment lines waiting for the next field.
struct RecordWalk {
  std::vector<PlanStep> steps;
  std::set<std::string, std::less<>> names;
  std::vector<std::string> pending_comments;
};

// One field: its checks, its layout, and the comment lines after its last
// value line, which wait for the field that follows.
std::expected<void, UnformattedReason> plan_field(cst::CstNode node, RecordWalk &walk) {
  const std::optional<dcf::DcfField> field = dcf::DcfField::cast(node);
  check_invariant(field.has_value(), "kind checked");
  const cst::CstToken name_token = dcf::dcf_token_of_kind(node, DcfKind::FIELD_NAME);
  const std::string_view name = name_token ? name_token.text() : std::string_view();
  if (name.empty()) {
    return unrecognized_structure();
  }
  for (const cst::CstElement child : node.children()) {
    if (!child.is_token()) {
      continue;
    }
    const DcfKind kind = dcf::dcf_kind(child);
    if (kind == DcfKind::COLON) {
      break;
    }
    if (kind == DcfKind::WHITESPACE) {
      return fail_with({UnformattedReason::WhitespaceBeforeColon{std::string(name)}});
    }
  }
  if (!walk.names.emplace(name).second) {
    return fail_with({UnformattedReason::DuplicateField{std::string(name)}});
  }

  std::vector<cst::CstNode> child_nodes;
  for (const cst::CstElement child : node.children()) {
    if (child.is_node()) {
      child_nodes.push_back(child.as_node());
    }
  }
  std::size_t split = 0; // one past the last value line
  for (std::size_t i = 0; i < child_nodes.size(); ++i) {
    if (dcf::dcf_kind(child_nodes[i]) == DcfKind::VALUE_LINE) {
      split = i + 1;
    }
  }
  std::vector<std::string> comments_after;
  for (std::size_t i = split; i < child_nodes.size(); ++i) {
    if (dcf::dcf_kind(child_nodes[i]) != DcfKind::COMMENT_LINE) {
      return unrecognized_structure();
    }
    comments_after.push_back(comment_line_text(child_nodes[i]));
  }
  const bool has_inner_comment =
      std::any_of(child_nodes.begin(), child_nodes.begin() + static_cast<std::ptrdiff_t>(split),
                  [](cst::CstNode child) { return dcf::dcf_kind(child) == DcfKind::COMMENT_LINE; });

  PlanStep step;
  step.name = std::string(name);
  if (has_inner_comment) {
    std::string raw;
    for (std::size_t i = 0; i < split; ++i) {
      raw += node_text(child_nodes[i]);
    }
    step.layout = layout::Raw{std::move(raw)};
  } else {
    step.layout = class_layout(name, *field);
  }
  step.leading_comments = std::exchange(walk.pending_comments, std::move(comments_after));
  walk.steps.push_back(std::move(step));
  return {};
}

std::expected<void, UnformattedReason> plan_record(cst::CstNode record, RecordWalk &walk) {
  for (const cst::CstElement child : record.children()) {
    if (!child.is_node()) {
      continue;
    }
    const cst::CstNode node = child.as_node();
    switch (dcf::dcf_kind(node)) {
    case DcfKind::FIELD:
      if (auto planned = plan_field(node, walk); !planned) {
        return planned;
      }
      break;
    case DcfKind::COMMENT_LINE:
      walk.pending_comments.push_back(comment_line_text(node));
      break;
    case DcfKind::BLANK_LINE:
      break;
    case DcfKind::MALFORMED_LINE:
      return fail_with({UnformattedReason::MalformedLine{}});
    case DcfKind::ROOT:
    case DcfKind::RECORD:
    case DcfKind::VALUE_LINE:
    case DcfKind::FIELD_NAME:
    case DcfKind::COLON:
    case DcfKind::VALUE_TEXT:
    case DcfKind::COMMENT_TEXT:
    case DcfKind::MALFORMED_TEXT:
    case DcfKind::WHITESPACE:
    case DcfKind::NEWLINE:
      return unrecognized_structure();
    }
  }
  return {};
}

// The encoding a step declares, as its layout holds it; none for a layout
// an `Encoding` field never gets.
std::optional<std::string> declared_encoding(const FieldLayout &layout) {
  if (const auto *text = std::get_if<layout::Text>(&layout)) {
    return text->text;
  }
  if (const auto *lines = std::get_if<layout::Lines>(&layout)) {
    std::string joined;
    for (const std::string &line : lines->lines) {
      joined += line;
      joined += ' ';
    }
    return collapse_whitespace(joined);
  }
  if (const auto *raw = std::get_if<layout::Raw>(&layout)) {
    // Comment lines inside the field are no part of the value.
    std::string kept;
    std::string_view rest = raw->text;
    while (true) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (!trim(line).starts_with('#')) {
        kept += line;
        kept += '\n';
      }
      if (end == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(end + 1);
    }
    return collapse_whitespace(kept);
  }
  return std::nullopt;
}

bool is_ascii_case_equal(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char left, char right) {
           return ascii_lower(static_cast<unsigned char>(left)) ==
                  ascii_lower(static_cast<unsigned char>(right));
         });
}

std::expected<void, UnformattedReason> check_encoding(const std::vector<PlanStep> &steps) {
  for (const PlanStep &step : steps) {
    if (step.name != "Encoding") {
      continue;
    }
    const std::optional<std::string> encoding = declared_encoding(step.layout);
    if (!encoding) {
      return unrecognized_structure();
    }
    if (encoding->empty() || is_ascii_case_equal(*encoding, "UTF-8") ||
        is_ascii_case_equal(*encoding, "ASCII")) {
      continue;
    }
    return fail_with({UnformattedReason::NonUtf8Encoding{*encoding}});
  }
  return {};
}

bool step_before(const PlanStep &a, const PlanStep &b) noexcept {
  const FieldOrder left = description_field_order(a.name);
  const FieldOrder right = description_field_order(b.name);
  if (left.group != right.group) {
    return left.group < right.group;
  }
  if (left.group != 1) {
    return left.position < right.position;
  }
  return folded_less(a.name, b.name);
}

} // namespace

PlanResult build_plan(cst::CstNode root) {
  check_invariant(root && dcf::dcf_kind(root) == DcfKind::ROOT,
                  "the DCF parser always roots the tree at ROOT");
  RecordWalk walk;
  std::vector<cst::CstNode> records;
  for (const cst::CstElement child : root.children()) {
    if (!child.is_node()) {
      continue;
    }
    const cst::CstNode node = child.as_node();
    switch (dcf::dcf_kind(node)) {
    case DcfKind::RECORD:
      records.push_back(node);
      break;
    case DcfKind::COMMENT_LINE:
      walk.pending_comments.push_back(comment_line_text(node));
      break;
    case DcfKind::BLANK_LINE:
      break;
    case DcfKind::MALFORMED_LINE:
      return fail_with({UnformattedReason::MalformedLine{}});
    case DcfKind::ROOT:
    case DcfKind::FIELD:
    case DcfKind::VALUE_LINE:
    case DcfKind::FIELD_NAME:
    case DcfKind::COLON:
    case DcfKind::VALUE_TEXT:
    case DcfKind::COMMENT_TEXT:
    case DcfKind::MALFORMED_TEXT:
    case DcfKind::WHITESPACE:
    case DcfKind::NEWLINE:
      return unrecognized_structure();
    }
  }
  if (records.size() > 1) {
    return fail_with({UnformattedReason::RecordCount{records.size()}});
  }
  DescriptionPlan plan;
  if (records.empty()) {
    plan.header_comments = std::move(walk.pending_comments);
    return plan;
  }
  if (auto planned = plan_record(records.front(), walk); !planned) {
    return std::unexpected(std::move(planned.error()));
  }
  if (auto checked = check_encoding(walk.steps); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::stable_sort(walk.steps.begin(), walk.steps.end(), step_before);
  plan.steps = std::move(walk.steps);
  plan.trailing_comments = std::move(walk.pending_comments);
  return plan;
}

FieldOrder description_field_order(std::string_view name) noexcept {
  if (const auto position = position_in(kCanonicalOrder, name)) {
    return {0, *position};
  }
  if (const auto position = position_in(kCollationOrder, name)) {
    return {2, *position};
  }
  return {1, 0};
}

bool dependency_entry_less(std::string_view a, std::string_view b) noexcept {
  return folded_less(a, b);
}

bool is_order_significant(std::string_view name) noexcept {
  return name == "Depends" || name == "LinkingTo";
}

std::string comment_line_text(cst::CstNode comment_line) {
  const cst::CstToken token = dcf::dcf_token_of_kind(comment_line, DcfKind::COMMENT_TEXT);
  return token ? std::string(token.text()) : std::string();
}

std::string strip_whitespace(std::string_view text) {
  std::string stripped;
  stripped.reserve(text.size());
  for_each_word(text, [&stripped](std::string_view word) { stripped += word; });
  return stripped;
}

std::string collapse_whitespace(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  for_each_word(text, [&collapsed](std::string_view word) {
    if (!collapsed.empty()) {
      collapsed += ' ';
    }
    collapsed += word;
  });
  return collapsed;
}

std::string node_text(cst::CstNode node) { return std::string(node.text()); }

} // namespace orvex::formatter::description::plan
