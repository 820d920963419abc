// Helpers shared by the tests of the construct rules: formatting at a
// width, the syntax tokens and comments of a text, the golden case files,
// and running work on a thread with a small stack.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/parser/core.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::formatter::rules_test {

inline FormatOptions options_with_width(std::uint64_t width) {
  FormatOptions options;
  options.line_width = width;
  return options;
}

/// `text` formatted, or "error: " and the error's message.
inline std::string format_or_message(std::string_view text, std::uint64_t width = 80) {
  FormatResult<std::string> result = format_source(text, options_with_width(width), {});
  if (!result) {
    return "error: " + format_error_display(result.error());
  }
  return *result;
}

/// What formatting must keep of a text: its syntax tokens (kind and text, in
/// order) and its comments. White space, line breaks and semicolons are
/// layout; braces may be added or removed around function and control-flow
/// bodies; roxygen blocks are re-laid by their own formatter.
struct KeptText {
  std::vector<std::string> tokens;
  std::vector<std::string> comments;
  std::size_t n_parse_errors = 0;
};

inline KeptText kept_text(std::string_view text) {
  using cst::CstKind;
  KeptText out;
  const cst::ParseResult parsed = parser::core::parse(text, {});
  out.n_parse_errors = parsed.errors.size();
  for (const cst::WalkEvent event : parsed.root().preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Token) {
      continue;
    }
    const CstKind kind = cst::kind_from_raw(event.element.raw_kind());
    const std::string_view token_text = event.element.text();
    if (kind == CstKind::COMMENT) {
      const std::size_t end = token_text.find_last_not_of(" \t\r");
      out.comments.emplace_back(token_text.substr(0, end + 1));
      continue;
    }
    if (kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE || kind == CstKind::SEMICOLON ||
        kind == CstKind::LBRACE || kind == CstKind::RBRACE ||
        cst::to_raw(kind) >= cst::to_raw(CstKind::ROXYGEN_MARKER)) {
      continue;
    }
    std::string entry(cst::kind_name(kind));
    entry += ' ';
    entry += token_text;
    out.tokens.push_back(std::move(entry));
  }
  return out;
}

inline std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline std::filesystem::path golden_dir() {
  return std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/formatter/data/rules";
}

/// The golden inputs, `data/rules/*.R`, sorted by name.
inline std::vector<std::string> golden_case_names() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(golden_dir())) {
    if (entry.path().extension() == ".R") {
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// The width a golden input asks for on its first line
/// (`# line-width: 40`), else 80.
inline std::uint64_t golden_width(std::string_view input) {
  constexpr std::string_view kPrefix = "# line-width: ";
  if (!input.starts_with(kPrefix)) {
    return 80;
  }
  return std::stoull(std::string(input.substr(kPrefix.size(), input.find('\n'))));
}

using ::orvex::test::run_with_small_stack;

} // namespace orvex::formatter::rules_test
