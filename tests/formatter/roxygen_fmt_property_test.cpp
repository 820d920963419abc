// What roxygen formatting must keep on realistic documented files: the
// output formats to itself, every prose word of the `#'` lines survives in
// order, and the lines of code tags come back as written apart from the
// space after their marker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "orvex-formatter/formatter/format.hpp"

namespace orvex::formatter {
namespace {

std::string read_text(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct RoxygenLines {
  std::vector<std::string> prose_words;
  std::vector<std::string> code_lines;
};

bool is_code_tag_line(std::string_view body) {
  for (const std::string_view tag :
       {"@usage", "@eval", "@evalRd", "@evalNamespace", "@rawRd", "@rawNamespace"}) {
    if (body.starts_with(tag) && (body.size() == tag.size() || body[tag.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

/// Splits the `#'` lines of a file into the words of prose lines and the
/// lines of code tags (text after the marker, one space and trailing blanks
/// removed). Example sections are R code the formatter re-lays, so only
/// their lines' presence is not compared here; idempotence covers them.
RoxygenLines roxygen_lines(const std::string &text) {
  RoxygenLines out;
  std::istringstream in(text);
  std::string line;
  enum class Section { Prose, Code, Examples } section = Section::Prose;
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 2, "#'") != 0) {
      section = Section::Prose;
      continue;
    }
    std::string body = line.substr(start + 2);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\r' || body.back() == '\t')) {
      body.pop_back();
    }
    const std::size_t first = body.find_first_not_of(' ');
    const std::string_view trimmed =
        first == std::string::npos ? std::string_view() : std::string_view(body).substr(first);
    if (trimmed.starts_with("@")) {
      section = is_code_tag_line(trimmed)            ? Section::Code
                : (trimmed.starts_with("@examples")) ? Section::Examples
                                                     : Section::Prose;
      if (section == Section::Code) {
        out.code_lines.emplace_back(trimmed);
        continue;
      }
    } else if (section == Section::Code) {
      if (!body.empty() && body.front() == ' ') {
        body.erase(0, 1);
      }
      out.code_lines.push_back(body);
      continue;
    }
    if (section == Section::Examples) {
      continue;
    }
    std::istringstream words(body);
    std::string word;
    while (words >> word) {
      out.prose_words.push_back(word);
    }
  }
  return out;
}

struct Sample {
  std::string name;
  std::string text;
};

std::vector<Sample> samples() {
  std::vector<Sample> out;
  const std::filesystem::path root = ORVEX_SOURCE_DIR;
  for (const auto *dir : {"tests/fixtures/roxygen", "tests/fixtures/sample_package/R",
                          "tests/formatter/data/roxygen"}) {
    if (!std::filesystem::is_directory(root / dir)) {
      continue;
    }
    for (const auto &entry : std::filesystem::directory_iterator(root / dir)) {
      if (entry.path().extension() == ".R") {
        out.push_back({entry.path().string(), read_text(entry.path())});
      }
    }
  }
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    out.push_back({"corpus_" + std::to_string(seed), bench::generate_corpus(8'000, seed)});
  }
  return out;
}

TEST(RoxygenProperties, IdempotentAndKeepsWordsAndCode) {
  const std::vector<Sample> all = samples();
  ASSERT_FALSE(all.empty());
  std::size_t formatted = 0;
  for (const Sample &sample : all) {
    for (const std::uint64_t width : {80U, 40U, 20U}) {
      SCOPED_TRACE(sample.name + " at width " + std::to_string(width));
      FormatOptions options;
      options.line_width = width;
      const auto once = format_source(sample.text, options, parser::core::ParseOptions{});
      if (!once) {
        continue; // code the R rules reject is another part's concern
      }
      ++formatted;
      const auto twice = format_source(*once, options, parser::core::ParseOptions{});
      ASSERT_TRUE(twice.has_value());
      EXPECT_EQ(*twice, *once);
      const RoxygenLines before = roxygen_lines(sample.text);
      const RoxygenLines after = roxygen_lines(*once);
      EXPECT_EQ(after.prose_words, before.prose_words);
      EXPECT_EQ(after.code_lines, before.code_lines);
    }
  }
  // The samples are formattable R: a run that skips them all proves nothing.
  EXPECT_GT(formatted, all.size());
}

} // namespace
} // namespace orvex::formatter
