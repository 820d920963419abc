// A file laid out and printed piece by piece prints what one layout of the
// whole file prints. Pieces of one node cut at every blank line between
// top-level statements, the most cuts there can be; every R file of the
// test data is formatted so and at once, at two widths, and compared.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/format.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

std::string read_text(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// What each piece size prints for `text`, or why it could not; a text that
// does not parse or format gives the same error text both ways.
std::string printed(const std::string &text, std::size_t piece_nodes, std::uint64_t width) {
  const cst::ParseResult parsed = parser::core::parse(text, {});
  if (!parsed.ok()) {
    return "does not parse";
  }
  FormatOptions options;
  options.line_width = width;
  FormatResult<std::string> out = detail::print_layout(parsed.root(), options, {}, piece_nodes);
  return out ? *out : "error: " + format_error_display(out.error());
}

// Shapes where printing apart could differ: trailing comments that align
// across lines, next to a blank line; a region kept as written that holds
// blank lines; a loop whose body follows after a blank line; roxygen
// blocks; comments alone between statements.
constexpr std::string_view kShapes = R"(x <- 1 # one
yy <- 2 # two

zzz <- 3 # three
w <- 4   # four

# fmt: off
keep   <-   c(1,2,

  3)
# fmt: on

for (i in seq_len(3))

  print(i)

#' A function.
#'
#' @param a A value.
f <- function(a) {
  a + 1

  a + 2
}

# a lone comment

if (x) y else z
)";

TEST(LayoutPieces, PrintingInPiecesPrintsTheWholeLayout) {
  std::vector<std::filesystem::path> files;
  for (const char *folder : {"tests/formatter/data", "tests/parser/data/ok", "tests/fixtures"}) {
    const std::filesystem::path root = std::filesystem::path(ORVEX_SOURCE_DIR) / folder;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".R") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::vector<std::pair<std::string, std::string>> cases{{"shapes", std::string(kShapes)}};
  for (const std::filesystem::path &file : files) {
    cases.emplace_back(file.string(), read_text(file));
  }
  for (const auto &[name, text] : cases) {
    for (const std::uint64_t width : {80U, 30U}) {
      EXPECT_EQ(printed(text, 1, width), printed(text, 0, width)) << name << " at width " << width;
    }
  }
  EXPECT_NE(printed(std::string(kShapes), 1, 80).find("x <- 1  # one\nyy <- 2 # two\n\n"),
            std::string::npos)
      << printed(std::string(kShapes), 1, 80);
}

} // namespace
} // namespace orvex::formatter
