// Checks shared by the tests of real and generated DESCRIPTION files: what
// a formatted file must keep of its input, and how to compare the two.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/description/format.hpp"
#include "orvex-formatter/formatter/description/plan.hpp"
#include "orvex-parser/dcf/deps.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::formatter::description::testing {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lists whose entries the formatter may reorder.
inline bool is_sorted_list(std::string_view name) {
  return name == "Imports" || name == "Suggests" || name == "Enhances" || name == "Remotes" ||
         name == "RdMacros" || name == "VignetteBuilder";
}

// A value in a form that layout cannot change: without white space, and for
// the sorted lists as its top-level comma pieces in sorted order. (Filled
// text, re-indented lines and formatted R code differ only in white space.)
inline bool is_collation_list(std::string_view name) {
  return name == "Collate" || name == "Collate.unix" || name == "Collate.windows";
}

// The file names of a collation field, each followed by a line feed: names
// are separated by white space, and a quoted name runs to the same quote
// again. None when a quote is not closed.
inline std::optional<std::string> collation_names(std::string_view value) {
  std::string names;
  std::size_t at = 0;
  while (at < value.size()) {
    if (white_space_length_at(value, at) > 0) {
      at += white_space_length_at(value, at);
      continue;
    }
    if (value[at] == '\'' || value[at] == '"') {
      const std::size_t close = value.find(value[at], at + 1);
      if (close == std::string_view::npos) {
        return std::nullopt;
      }
      names.append(value.substr(at + 1, close - at - 1));
      at = close + 1;
    } else {
      while (at < value.size() && white_space_length_at(value, at) == 0) {
        names += value[at++];
      }
    }
    names += '\n';
  }
  return names;
}

inline std::string comparable_value(std::string_view name, const std::string &value) {
  if (is_collation_list(name)) {
    if (const std::optional<std::string> names = collation_names(value)) {
      return *names;
    }
  }
  if (!is_sorted_list(name)) {
    return plan::strip_whitespace(value);
  }
  std::vector<std::string> pieces;
  dcf::deps::CommaPieces split = dcf::deps::split_top_level_commas(value, 0);
  while (const auto piece = split.next()) {
    pieces.push_back(plan::strip_whitespace(value.substr(piece->start, piece->length())));
  }
  std::sort(pieces.begin(), pieces.end());
  std::string joined;
  for (const std::string &piece : pieces) {
    joined += piece;
    joined += ',';
  }
  return joined;
}

// What a file says, as far as layout must not change it.
struct Contents {
  std::map<std::string, std::string> fields; // name -> comparable value
  std::vector<std::string> comments;         // sorted
  std::size_t n_records = 0;
  std::size_t n_blank_lines = 0;
};

inline Contents contents_of(const std::string &text) {
  const cst::ParseResult parsed = dcf::parser::parse(std::string_view(text));
  EXPECT_TRUE(parsed.errors.empty());
  Contents contents;
  const cst::CstNode root = dcf::dcf_document(parsed);
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token &&
        dcf::dcf_kind(event.element) == dcf::DcfKind::COMMENT_TEXT) {
      contents.comments.emplace_back(event.element.text());
    }
  }
  std::sort(contents.comments.begin(), contents.comments.end());
  for (const cst::CstElement child : root.children()) {
    contents.n_records += dcf::dcf_kind(child) == dcf::DcfKind::RECORD ? 1 : 0;
    contents.n_blank_lines += dcf::dcf_kind(child) == dcf::DcfKind::BLANK_LINE ? 1 : 0;
  }
  for (const dcf::DcfRecord record : dcf::dcf_records(root)) {
    for (const dcf::DcfField field : record.fields()) {
      contents.fields[std::string(field.name())] = comparable_value(field.name(), field.value());
    }
  }
  return contents;
}

// Formats `text`, which must succeed, and checks the output: formatting it
// again changes nothing, every field keeps its value and every comment line
// is kept, and it is one record without a blank line.
inline void check_description(const std::string &text, const FormatOptions &options = {}) {
  const auto formatted = format_description(text, options);
  ASSERT_TRUE(formatted.has_value()) << to_string(formatted.error());
  const auto again = format_description(*formatted, options);
  ASSERT_TRUE(again.has_value()) << to_string(again.error());
  EXPECT_EQ(*again, *formatted) << "formatting the output changed it";

  const Contents before = contents_of(text);
  const Contents after = contents_of(*formatted);
  EXPECT_EQ(after.fields, before.fields);
  EXPECT_EQ(after.comments, before.comments);
  EXPECT_EQ(after.n_records, 1U);
  EXPECT_EQ(after.n_blank_lines, 0U);
}

} // namespace orvex::formatter::description::testing
