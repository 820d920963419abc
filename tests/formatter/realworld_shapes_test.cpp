// Golden cases of hard shapes met in package sources: each
// `data/realworld/<name>.R`, formatted at the width its first line asks for
// (`# line-width: 40`, else 80), must equal `<name>.out`, verify (same
// syntax and comments, formats to itself), and give the same text with CRLF
// line endings when its input has them. Cases listed in `unstable.txt` are
// known to change on a second pass; they are checked to still do so, so the
// list fails once one of them becomes stable. With ORVEX_BLESS=1 the
// expectations are rewritten; a missing one is written and the case fails.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "orvex-formatter/formatter/verify.hpp"
#include "tests/formatter/engine_test_support.hpp"

namespace orvex::formatter::engine_test {
namespace {

std::filesystem::path shapes_dir() {
  return std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/formatter/data/realworld";
}

std::string read_text(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> shape_names() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(shapes_dir())) {
    if (entry.path().extension() == ".R") {
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names in `unstable.txt`, one a line; `#` lines are comments.
std::set<std::string> unstable_names() {
  std::set<std::string> names;
  std::istringstream lines(read_text(shapes_dir() / "unstable.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.front() != '#') {
      names.insert(line);
    }
  }
  return names;
}

FormatOptions options_for(std::string_view input) {
  constexpr std::string_view kPrefix = "# line-width: ";
  FormatOptions options;
  if (input.starts_with(kPrefix)) {
    options.line_width = std::stoull(std::string(input.substr(kPrefix.size(), input.find('\n'))));
  }
  return options;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

class RealworldShapes : public ::testing::TestWithParam<std::string> {};

TEST_P(RealworldShapes, FormatsToExpectedTextAndVerifies) {
  const std::string &name = GetParam();
  const std::filesystem::path expected_path = shapes_dir() / (name + ".out");
  const std::string input = read_text(shapes_dir() / (name + ".R"));
  const FormatOptions options = options_for(input);
  const std::string actual = format_or_message(input, options);
  const bool bless = std::getenv("ORVEX_BLESS") != nullptr;
  if (bless || !std::filesystem::exists(expected_path)) {
    std::ofstream(expected_path, std::ios::binary) << actual;
    if (!bless) {
      FAIL() << "no expectation for " << name << "; written, review it";
    }
    return;
  }
  const std::string expected = read_text(expected_path);
  EXPECT_EQ(actual, expected) << "case " << name;
  EXPECT_EQ(format_or_message(with_crlf(input), options), with_crlf(expected))
      << "case " << name << " with CRLF input";

  const std::expected<std::string, VerifyError> verified = format_and_verify(input, options, {});
  if (unstable_names().contains(name)) {
    ASSERT_FALSE(verified.has_value())
        << name << " now formats to itself; remove it from unstable.txt";
    EXPECT_TRUE(std::holds_alternative<VerifyError::NotIdempotent>(verified.error().value))
        << name << ": " << verify_error_display(verified.error());
    return;
  }
  ASSERT_TRUE(verified.has_value()) << name << ": " << verify_error_display(verified.error());
  EXPECT_EQ(*verified, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealworldShapes, ::testing::ValuesIn(shape_names()),
                         [](const ::testing::TestParamInfo<std::string> &case_info) {
                           return case_info.param;
                         });

TEST(RealworldShapes, UnstableListNamesExistingCases) {
  const std::vector<std::string> names = shape_names();
  for (const std::string &name : unstable_names()) {
    EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end())
        << "unstable.txt names " << name << ", which has no input";
  }
}

} // namespace
} // namespace orvex::formatter::engine_test
