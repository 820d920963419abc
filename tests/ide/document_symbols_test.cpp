// The outline of a document: the names it assigns, nested in the values
// that hold them, parameters and loop variables left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ide/outline.hpp"
#include "tests/ide/ide_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::Annotations;
using testing::LooseText;
using testing::span;

// An entry as "name", "name()" for a function, "parent/name" when nested.
std::vector<std::string> shape(const std::string &text) {
  LooseText loose(text);
  const std::vector<OutlineEntry> entries = document_outline(loose.db, loose.document);
  std::vector<std::string> out;
  for (const OutlineEntry &entry : entries) {
    // `parent` is an index into the entries, and `out` grows in step with them. The lookup
    // therefore needs a parent to come before its children, so that its line is already there.
    std::string line = entry.parent ? out[*entry.parent] + "/" : "";
    // Drops the parentheses of a function that serves as a parent. `f()/` has 4 characters, so 2
    // are erased from position 1 and `f/` is left; the slash stays.
    if (line.ends_with("()/")) {
      line.erase(line.size() - 3, 2);
    }
    out.push_back(line + entry.name + (entry.function ? "()" : ""));
  }
  return out;
}

struct OutlineCase {
  std::string text;
  std::vector<std::string> entries;
};

TEST(Outline, ListsAssignmentsNestedInTheirValues) {
  // In `a <- b <- 1` only the outer name is listed, though `z <- 2` inside the call of `list` gets
  // an entry of its own under `x`.
  const OutlineCase cases[] = {
      {"f <- function(x) { y <- 1 }\n", {"f()", "f/y"}},
      {"1 -> x\n", {"x"}},
      {"if (cond) { a <- 1 }\n", {"a"}},
      {"local({ b <- 2 })\n", {"b"}},
      {"g <- function() { h <<- 1 }\n", {"g()", "g/h"}},
      {"a <- b <- 1\n", {"a"}},
      {"for (i in 1:3) { s <- i }\n", {"s"}},
      {"\"q\" <- 1\nx = list(z <- 2)\n", {"q", "x", "x/z"}},
      {"", {}},
  };
  for (const OutlineCase &c : cases) {
    EXPECT_EQ(shape(c.text), c.entries) << c.text;
  }
}

TEST(Outline, RangesAreTheAssignmentAndItsTarget) {
  const Annotations code("$x[[x <- 1]]\n$f[[f <- function() {\n  $y[[1 -> $y_name[[y]]]]\n}]]\n");
  LooseText loose(code.code());
  const std::vector<OutlineEntry> entries = document_outline(loose.db, loose.document);
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(entries[0].range, span(code, "x"));
  EXPECT_EQ(entries[1].range, span(code, "f"));
  EXPECT_EQ(entries[2].range, span(code, "y"));
  // The selection is only the name, even where it comes last, as in `1 -> y`; the range checked
  // above covers the whole assignment.
  EXPECT_EQ(entries[2].selection, span(code, "y_name"));
}

TEST(Outline, DeepNestingOutlinesWithoutRecursion) {
  std::string text;
  // Each round opens a function inside the body of the one before, so the braces nest 100000 deep
  // and are closed together after the loop.
  for (int i = 0; i < 100000; ++i) {
    text += "f <- function() {\n";
  }
  text += std::string(100000, '}');
  LooseText loose(text);
  const std::vector<OutlineEntry> entries = document_outline(loose.db, loose.document);
  ASSERT_FALSE(entries.empty());
  EXPECT_FALSE(entries.front().parent.has_value());
  // The last entry must hang directly below the one before it, as in a single chain. An optional
  // equals a number only if it holds that value, so an entry without a parent fails here too.
  EXPECT_EQ(entries.back().parent, entries.size() - 2);
}

} // namespace
} // namespace orvex::ide
