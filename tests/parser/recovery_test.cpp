// Recovery while typing: a line being typed (an open call, subset, block,
// string, parameter list or condition) inside a function body, at top
// level, or on the last line of the file gives one syntax error, two at
// most, at the place R reports or at the construct left open; the
// statements around it keep their own nodes, and the tree still holds every
// byte. R is the oracle for where it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/parser/parser_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::parser::typing_recovery {
namespace {

namespace fs = std::filesystem;

// Where the line being typed stands.
enum class Context {
  // Line 2 of `f`, followed by two more lines of its body, its `}` and the
  // function `g` (lines 7 to 9).
  InFunction,
  // Line 1 of the file, followed by a statement and the function `g` (lines
  // 4 to 6).
  AtTop,
  // Line 6, the last of the file, inside `f`, whose `}` is not typed yet;
  // the function `h` stands before it.
  AtEnd,
};

constexpr std::string_view kFunctionG = "g <- function(a) {\n  if (a == TRUE) 1 else 2\n}";
constexpr std::string_view kFunctionH = "h <- function(b) {\n  b == NA\n}";

std::string compose(std::string_view typed, Context context) {
  switch (context) {
  case Context::InFunction:
    return "f <- function(x) {\n  " + std::string(typed) + "\n  z <- 1:length(x)\n  z\n}\n\n" +
           std::string(kFunctionG) + "\n";
  case Context::AtTop:
    return std::string(typed) + "\nz <- 1:length(x)\n\n" + std::string(kFunctionG) + "\n";
  case Context::AtEnd:
    return std::string(kFunctionH) + "\n\nf <- function(x) {\n  " + std::string(typed) + "\n";
  }
  return {};
}

struct TypingState {
  std::string_view typed;
  Context context;
  std::size_t max_errors;   // 1, or 2 where a second construct is left open too
  int first_line;           // line of the first error in the text
  int r_line;               // line of R's error; past the last line at the end of input
  bool runs_to_end = false; // a block or string left open holds the rest, as in R
};

// Legend: `first_line` is R's line where R points at the token that cannot
// go on; it is the line of the construct left open where R only says that
// the input ended, and where the message belongs to a keyword (`if`, `for`,
// `while`, `function`) whose header is broken, as it spans the keyword.
// `runs_to_end` marks a block or string left open that holds the rest of the
// file, as it does for R.
const TypingState kStates[] = {
    // Calls: the next line, no deeper than the call's, is the next statement.
    {"y = paste0(x", Context::InFunction, 1, 3, 3},
    {"y = paste0(x", Context::AtTop, 1, 2, 2},
    {"y = paste0(x", Context::AtEnd, 1, 6, 7},
    {"y = paste0(", Context::InFunction, 1, 4, 4},
    {"y = paste0(x, ", Context::InFunction, 1, 4, 4},
    {"y = paste0(x, sep = ", Context::InFunction, 1, 4, 4},
    {"y = paste0(x, sep = ", Context::AtTop, 1, 4, 4},
    {"y <- f(g(x)", Context::InFunction, 1, 3, 3},
    {"y <- f(g(x", Context::InFunction, 1, 3, 3},
    {"y <- f(g(x", Context::AtEnd, 1, 6, 7},
    {"y <- c(1, 2,", Context::InFunction, 1, 4, 4},
    {"y <- list(a = 1,", Context::AtTop, 1, 4, 4},
    {"y <- f(a = g(b,", Context::AtEnd, 1, 6, 7},
    // Subsets.
    {"y <- x[", Context::InFunction, 1, 4, 4},
    {"y <- x[1", Context::InFunction, 1, 3, 3},
    {"y <- x[1, ", Context::AtTop, 1, 4, 4},
    {"y <- x[, 1", Context::AtEnd, 1, 6, 7},
    {"y <- x[[", Context::InFunction, 1, 4, 4},
    {"y <- x[[1", Context::InFunction, 1, 3, 3},
    // The lone `]` is a second argument without a comma first.
    {"y <- x[[1]", Context::InFunction, 2, 2, 3},
    {"y <- f(x)[", Context::AtTop, 1, 4, 4},
    // Parameter lists: the message spans `function`.
    {"g <- function(", Context::InFunction, 1, 2, 3},
    {"g <- function(a", Context::InFunction, 1, 2, 3},
    {"g <- function(a, ", Context::AtTop, 1, 1, 2},
    {"g <- function(a, b = ", Context::InFunction, 1, 2, 4},
    {"g <- function(a", Context::AtEnd, 1, 6, 7},
    // Conditions: the message spans the keyword.
    {"if (", Context::InFunction, 1, 2, 4},
    {"if (x", Context::InFunction, 1, 2, 3},
    {"if (x == 1", Context::AtTop, 1, 1, 2},
    {"if (x", Context::AtEnd, 1, 6, 7},
    {"for (i", Context::InFunction, 1, 2, 3},
    {"for (i in ", Context::AtTop, 1, 1, 4},
    {"for (i in x", Context::AtEnd, 1, 6, 7},
    {"while (x", Context::InFunction, 1, 2, 3},
    {"while (x", Context::AtEnd, 1, 6, 7},
    // The header `for (` takes the next line's name as its variable; R
    // stops at the `<-` after it, as the second message does.
    {"for (", Context::InFunction, 2, 2, 3},
    // Strings and backquoted names never closed run to the end of the file.
    {"y <- \"abc", Context::InFunction, 1, 2, 2, true},
    {"y <- 'abc", Context::AtTop, 1, 1, 1, true},
    {"y <- r\"(abc", Context::InFunction, 1, 2, 2, true},
    {"y <- `abc", Context::AtEnd, 1, 6, 6},
    // Blocks left open: the innermost `{` is reported, once.
    // The new block takes the `}` of `f`, whose `{` is then the one open.
    {"g <- function(a) {", Context::InFunction, 1, 1, 10, true},
    {"if (x) {", Context::AtTop, 1, 1, 7, true},
    {"{", Context::AtEnd, 1, 6, 7},
    {"lapply(x, function(v) {", Context::AtEnd, 1, 6, 7},
    // The block takes the `}` of `f`, the call around it ends at `g`
    // (where R stops), and the `{` of `f` is left open.
    {"lapply(x, function(v) {", Context::InFunction, 2, 1, 7, true},
    {"tryCatch({", Context::InFunction, 2, 1, 7, true},
    // Pipes and operators at the end of a line.
    {"x |> f(", Context::InFunction, 1, 4, 4},
    {"x |>", Context::AtEnd, 1, 6, 7},
    {"x %>%", Context::AtEnd, 1, 6, 7},
    {"y <- (x", Context::InFunction, 1, 2, 3},
};

struct Outcome {
  std::size_t n_errors = 0;
  int first_line = 0;
};

int line_of(std::string_view text, std::uint32_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

Outcome outcome_of(const std::string &text, const cst::ParseResult &result) {
  Outcome out;
  out.n_errors = result.errors.size();
  if (!result.errors.empty()) {
    const auto first = std::min_element(result.errors.begin(), result.errors.end(),
                                        [](const cst::ParseError &a, const cst::ParseError &b) {
                                          return a.span.start < b.span.start;
                                        });
    out.first_line = line_of(text, first->span.start);
  }
  return out;
}

struct Statement {
  cst::CstKind kind;
  std::string text;
};

// The root's statements: its child nodes, with their texts.
std::vector<Statement> statements(cst::CstNode root) {
  std::vector<Statement> out;
  for (cst::CstNode child = root.first_child_node(); child; child = child.next_sibling_node()) {
    out.push_back({child.kind(), testing::tree_text(child)});
  }
  return out;
}

std::string describe(const TypingState &state) {
  constexpr std::string_view kContextNames[] = {"in a function", "at top level", "at the end"};
  return std::string(state.typed) + " (" +
         std::string(kContextNames[static_cast<int>(state.context)]) + ")";
}

TEST(TypingRecovery, ATypedLineGivesOneErrorAndLeavesTheOtherStatementsWhole) {
  for (const TypingState &state : kStates) {
    SCOPED_TRACE(describe(state));
    const std::string text = compose(state.typed, state.context);
    const cst::ParseResult result = testing::parse_text(text);
    EXPECT_EQ(testing::check_tree(text, result), "");
    const Outcome outcome = outcome_of(text, result);
    const std::string found_messages = ::testing::PrintToString(testing::messages(result));
    EXPECT_GE(outcome.n_errors, 1U);
    EXPECT_LE(outcome.n_errors, state.max_errors) << found_messages;
    EXPECT_EQ(outcome.first_line, state.first_line) << found_messages;
    // The statement that is not being typed is parsed as what it is: `g`
    // after the typed line, `h` before it.
    const std::vector<Statement> found = statements(result.root());
    ASSERT_FALSE(found.empty());
    if (state.context == Context::AtEnd) {
      EXPECT_EQ(found.front().text, kFunctionH);
      EXPECT_EQ(found.front().kind, cst::CstKind::ASSIGNMENT_EXPR);
    } else if (!state.runs_to_end) {
      EXPECT_EQ(found.back().text, kFunctionG);
      EXPECT_EQ(found.back().kind, cst::CstKind::ASSIGNMENT_EXPR);
    }
  }
}

// Where a list or header left open ends, with its messages ("message@start..end").
// A missing comma that is not a new statement keeps its message: the next
// line is indented deeper than the call's, or it goes on to close the call.
TEST(TypingRecovery, ListsAndHeadersEndWhereTheTextShowsThem) {
  struct Case {
    std::string text;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      // Continuation lines stay in the list.
      {"foo(a = 1,\n    b = 2\n    c = 3)\n", {"expected ',' between arguments@25..26"}},
      {"f(a\n  b)\n", {"expected ',' between arguments@6..7"}},
      {"c(1, 2\n3)\n", {"expected ',' between arguments@7..8"}},
      {"{ f(}) }\n", {"unexpected '}'@4..5"}},
      // A line that closes the block around the call is a statement of it.
      {"tryCatch({\n  library(a\n  library(b) },\n  error = function(e) NULL)\n",
       {"expected ')' to close function call@25..32"}},
      // A `)` that only the enclosing call takes ends the subset inside it.
      {"f(x[1)\n", {"expected closing bracket in subset expression@5..6"}},
      // A `;` ends a list.
      {"f(x, nr; i <- i + 1\ny\n", {"expected ')' to close function call@7..8"}},
      {"f(a;b)\n", {"expected ')' to close function call@3..4", "unexpected ')'@5..6"}},
      // A `{` where a parameter should be opens the body, whether or not a
      // `)` follows somewhere later.
      {"g <- function(a, b {\n  a\n}\nh <- 1\n", {"expected ')' after function parameters@5..13"}},
      {"x <- list(\n  f = function(a, b = NA {\n    a\n  },\n  g = 1\n)\n",
       {"expected ')' after function parameters@17..25"}},
      // A header without its `)` takes a body from a deeper line only.
      {"if (x\n    y\nelse z\n", {"expected ')' after if condition@0..2"}},
      {"f <- function() {\n  if (x\n  y\n}\n", {"expected ')' after if condition@20..22"}},
  };
  for (const Case &c : cases) {
    const cst::ParseResult result = testing::parse_text(c.text);
    EXPECT_EQ(testing::messages(result), c.messages) << c.text;
    EXPECT_EQ(testing::check_tree(c.text, result), "") << c.text;
  }
}

bool have_rscript() { return std::system("command -v Rscript > /dev/null 2>&1") == 0; }

std::string read_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// R says where it stops in every state: the table's `r_line` is R's, and our
// first error is never after it (it is on R's line, or on the construct left
// open before it).
TEST(TypingRecovery, TheFirstErrorIsWhereRReportsOrAtTheTypedLine) {
  if (!have_rscript()) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  const fs::path dir = fs::temp_directory_path() / ("orvex_typing_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < std::size(kStates); ++i) {
    files.push_back(dir / ("state_" + std::to_string(100 + i) + ".R"));
    std::ofstream(files.back(), std::ios::binary) << compose(kStates[i].typed, kStates[i].context);
  }
  const fs::path list = dir / "files.txt";
  {
    std::ofstream out(list);
    for (const fs::path &file : files) {
      out << file.string() << "\n";
    }
  }
  // R's message starts with "<file>:<line>:<column>: ".
  const fs::path lines = dir / "lines.txt";
  const fs::path script = dir / "lines.R";
  std::ofstream(script) << "files <- readLines('" << list.string() << "')\n"
                        << "line <- vapply(files, function(f) tryCatch({\n"
                        << "  parse(f, keep.source = TRUE); 0L\n"
                        << "}, error = function(e) {\n"
                        << "  m <- regmatches(conditionMessage(e),\n"
                        << "    regexpr(':[0-9]+:[0-9]+:', conditionMessage(e)))\n"
                        << "  if (length(m)) as.integer(strsplit(m, ':')[[1]][2]) else -1L\n"
                        << "}), integer(1))\n"
                        << "writeLines(as.character(line), '" << lines.string() << "')\n";
  const std::string command = "Rscript --vanilla '" + script.string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::istringstream r_lines(read_bytes(lines));
  for (const TypingState &state : kStates) {
    SCOPED_TRACE(describe(state));
    int r_line = 0;
    ASSERT_TRUE(r_lines >> r_line);
    EXPECT_EQ(r_line, state.r_line);
    EXPECT_LE(state.first_line, r_line);
  }
  fs::remove_all(dir);
}

} // namespace
} // namespace orvex::parser::typing_recovery
