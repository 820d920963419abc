/*
 * Finds out where a cursor stands in the dependency fields of a DESCRIPTION text by narrowing
 * down: first the field that holds the offset, then its value, then either an entry that parsed or
 * the stretch being typed. The parsed entries have the first say; a backward scan of the raw bytes
 * runs when none of their names holds the offset. A test that fails on the way ends the search
 * without a context. The span settled on also decides which entry is left out of the declared
 * names.
 */
#include "src/ide/description_fields.hpp"

#include "orvex-base/white_space.hpp"
#include "orvex-parser/dcf/deps.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::ide {

namespace {

// Both ends count as inside: a cursor right after a field's last byte is
// still in it.
bool holds(cst::TextSpan span, std::uint32_t offset) {
  return span.start <= offset && offset <= span.end;
}

// The first field of the record whose span holds `offset`.
std::optional<dcf::DcfField> dcf_field_containing(std::uint32_t offset, dcf::DcfRecord record) {
  for (const dcf::DcfField field : record.fields()) {
    if (holds(field.syntax().span(), offset)) {
      return field;
    }
  }
  return std::nullopt;
}

// True when the line holding `offset` is a comment line: its first
// character after white space is "#".
bool on_comment_line(std::string_view text, std::uint32_t offset) {
  const std::size_t before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  std::size_t line_start = before == std::string_view::npos ? 0 : before + 1;
  std::size_t line_end = text.find('\n', offset);
  if (line_end == std::string_view::npos) {
    line_end = text.size();
  }
  while (line_start < line_end) {
    const std::uint32_t blank = white_space_length_at(text, line_start);
    if (blank == 0) {
      break;
    }
    line_start += blank;
  }
  return line_start < line_end && text[line_start] == '#';
}

bool holds_blank_or_parenthesis(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(' || white_space_length_at(text, i) != 0) {
      return true;
    }
  }
  return false;
}

// The start of the entry being typed at `offset`, scanning back to the
// value's start over balanced parentheses; none inside a constraint. Every
// byte looked for is ASCII, so a byte scan never stops inside a character.
std::optional<std::uint32_t> typed_entry_start(std::string_view text, std::uint32_t value_start,
                                               std::uint32_t offset) {
  // `depth` counts closing parentheses still to be matched on the way back, so a comma inside a
  // finished constraint does not end the scan. "a (>= 1), ti" stops at the comma and yields the
  // start of "ti"; "a (>= 1" meets "(" at depth 0 and yields none.
  std::uint32_t depth = 0;
  std::uint32_t at = offset;
  while (at > value_start) {
    const char c = text[at - 1];
    if (c == ')') {
      ++depth;
    } else if (c == '(') {
      if (depth == 0) {
        return std::nullopt;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      break;
    }
    --at;
  }
  while (at < offset) {
    const std::uint32_t blank = white_space_length_at(text, at);
    if (blank == 0) {
      break;
    }
    at += blank;
  }
  // The last blank may reach past `offset`; the cap keeps the start at or before it, so the
  // caller's `offset - context.start` cannot wrap.
  return std::min(at, offset);
}

} // namespace

std::vector<SharedText> declared_packages_except(cst::CstNode root, std::uint32_t start,
                                                 std::uint32_t end) {
  std::vector<SharedText> names;
  for (const dcf::DcfRecord record : dcf::dcf_records(root)) {
    for (const dcf::DcfField field : record.fields()) {
      if (!dcf::deps::is_dependency_field(field.name())) {
        continue;
      }
      for (dcf::deps::Dependency &entry : dcf::deps::dependencies(field)) {
        // Entries are told apart by span and not by name, so a second entry for the same package
        // stays in the list. When the span is that of a half-typed stretch matching no parsed
        // name, nothing is left out.
        if (entry.name_range.start != start || entry.name_range.end != end) {
          names.push_back(std::move(entry.name));
        }
      }
    }
  }
  return names;
}

std::optional<DescriptionFieldContext> description_field_at(std::string_view text,
                                                            std::uint32_t offset) {
  const cst::ParseResult parsed = dcf::parser::parse(text);
  const cst::CstNode root = dcf::dcf_document(parsed);
  std::optional<dcf::DcfField> found;
  for (const dcf::DcfRecord record : dcf::dcf_records(root)) {
    found = dcf_field_containing(offset, record);
    if (found) {
      break;
    }
  }
  if (!found) {
    return std::nullopt;
  }
  const dcf::DcfField field = *found;
  // In "Imports: x" the name ends at 7, so offset 7 still counts as on the name, and offset 8,
  // past the colon, goes on to the value test.
  if (!(field.name_range().end < offset) || !dcf::deps::is_dependency_field(field.name())) {
    return std::nullopt;
  }
  const cst::TextSpan value = field.value_range();
  if (!holds(value, offset) || on_comment_line(text, offset)) {
    return std::nullopt;
  }
  DescriptionFieldContext context;
  bool located = false;
  for (const dcf::deps::Dependency &entry : dcf::deps::dependencies(field)) {
    if (holds(entry.name_range, offset)) {
      // The span covers the whole name even when the cursor is inside it: for a name at 9..14 and
      // offset 11, `prefix` holds the two bytes typed before the cursor while `end` stays 14.
      context.start = entry.name_range.start;
      context.end = entry.name_range.end;
      context.in_entry = true;
      located = true;
      break;
    }
  }
  if (!located) {
    const std::optional<std::uint32_t> start = typed_entry_start(text, value.start, offset);
    if (!start) {
      return std::nullopt;
    }
    context.start = *start;
    context.end = offset;
  }
  context.prefix = std::string(text.substr(context.start, offset - context.start));
  // The backward scan steps over balanced parentheses, so with the cursor after "a (>= 1) " it
  // comes back to the start of "a". The blank in the prefix shows that the cursor is already past
  // the name.
  if (holds_blank_or_parenthesis(context.prefix)) {
    return std::nullopt;
  }
  context.field_name = SharedText(field.name());
  context.declared_packages = declared_packages_except(root, context.start, context.end);
  return context;
}

} // namespace orvex::ide
