// The line width over shapes met in package sources: where a layout within
// the width exists, no output line passes it, at any width in a range; and a
// string spanning lines is laid out alike whatever the width of the lines
// between its first and its last.
#include <algorithm>
#include <string>
#include <string_view>

#include "orvex-base/utf8.hpp"
#include "tests/formatter/rules_test_support.hpp"

namespace orvex::formatter::rules_test {
namespace {

std::uint64_t widest_line(std::string_view text) {
  std::uint64_t widest = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    widest = std::max(widest, utf8::count_scalars(text.substr(start, end - start)));
    start = end + 1;
  }
  return widest;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Value-position `if`s followed on their line by a `,` or `)`: positional
// and named, last and not last, in nested calls, subsets and parentheses.
// Braced, every one fits from width 22 on.
const char *const kValueIfShapes[] = {
    "f(if (condition) aaaaaaaa else bbbbbbbbb, y)\n",
    "f(xxxx = if (cond) aaaa else bbbbbbbbbbb, y)\n",
    "f(y, if (condition) aaaaaa else bbbbbbbb)\n",
    "f(y, x = if (cond) aaaaaaa else bbbbbbb)\n",
    "ggggg(hhhh(if (cond) aaaaaa else bbbbbbb), z)\n",
    "ggggg(hhhh(x = if (cond) aaaaaa else bbbbbbb, w), z)\n",
    "xxxxxxx[if (condition) aaaaaaa else bbbbbbbb, 1]\n",
    "y <- (if (condition) aaaaa else bbbbbbbb)\n",
    "value <- fun(first = if (is.null(x)) default else x, second = 2)\n",
    "list(a = if (p) 1 else 2, b = if (q) \"three\" else \"four\", c = 5)\n",
};

TEST(LineWidth, NoLinePassesTheWidthWhenALayoutFits) {
  for (const char *shape : kValueIfShapes) {
    for (std::uint64_t width = 22; width <= 62; ++width) {
      const std::string formatted = format_or_message(shape, width);
      EXPECT_LE(widest_line(formatted), width) << "width " << width << ":\n" << formatted;
    }
  }
}

// Calls holding strings that span lines; `~` stands for a middle line of a
// string, written as one character and as lines wider than any width.
const char *const kSpanningStringShapes[] = {
    "test_that(\"x\", {\n  expect_lint(trim_some(\"\n    ~\n  \"), \"Indentation\", linter)\n})\n",
    "x <- paste0(\"first\n~\nend\", collapse = \"\")\n",
    "y <- paste0(\"first\n~\nthe last line is long\", collapse = \"\", sep = \"\")\n",
    "z <- glue(r\"(\n~\n)\", .open = \"<\")\n",
    "w <- list(`a quoted\n~\n` = 1, b = 2)\n",
    "v <- c(\"one\n~\ntwo\", \"the line between the strings\", \"three\n~\nfour\")\n",
};

TEST(LineWidth, AStringSpanningLinesIsLaidOutAlikeWhateverItsMiddleLines) {
  for (const char *shape : kSpanningStringShapes) {
    for (const std::uint64_t width : {30, 40, 80}) {
      const std::string narrow = format_or_message(shape, width);
      for (const std::size_t n_middle : {20, 120}) {
        const std::string middle(n_middle, 'm');
        EXPECT_EQ(format_or_message(replace_all(shape, "~", middle), width),
                  replace_all(narrow, "~", middle))
            << "width " << width << ", middle lines of " << n_middle << ":\n"
            << shape;
      }
    }
  }
}

} // namespace
} // namespace orvex::formatter::rules_test
