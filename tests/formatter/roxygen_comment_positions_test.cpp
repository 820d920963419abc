// A `#'` line after any token of a few typical statements, in each of the
// places a statement stands in. R reads such a line as a comment wherever a
// line break may stand, so every text R parses must parse here without an
// error, into a tree that reproduces the text, and must format and verify:
// the formatter may move the line only where it stays a comment, not onto a
// line of its own above a statement, where it would start a roxygen block.
// R judges all texts in one run.
//
// The same statements with a plain `#` comment are the baseline: where the
// formatter refuses one of those, it may refuse the `#'` one too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "orvex-formatter/formatter/verify.hpp"
#include "orvex-parser/parser/core.hpp"
#include "tests/parser/parser_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::formatter {
namespace {

namespace fs = std::filesystem;

// The statements, token by token; the `#'` line may follow any token but
// the last.
const std::vector<std::vector<std::string>> kStatements = {
    {"f", "(", "a", ",", "b", "=", "2", ")"},
    {"f", "<-", "function", "(", "a", ",", "b", "=", "1", ")", "a"},
    {"function", "(", "a", ")", "NULL"},
    {"\\", "(", "x", ")", "x"},
    {"if", "(", "a", ")", "b", "else", "c"},
    {"for", "(", "i", "in", "x", ")", "y"},
    {"while", "(", "a", ")", "b"},
    {"repeat", "break"},
    {"x", "[", "1", ",", "2", "]"},
    {"x", "[[", "i", "]]"},
    {"x", "$", "y"},
    {"a", "+", "b", "*", "c"},
    {"x", "|>", "f", "(", ")"},
    {"-", "a"},
    {"!", "a"},
    {"a", "<-", "b"},
    {"{", "a", ";", "b", "}"},
    {"(", "a", "+", "b", ")"},
};

// The places a statement stands in; `@` marks it.
const std::vector<std::string> kPlaces = {
    "@", "{\n  @\n}", "f <- function() {\n  y <- 1\n  @\n}", "g(@)", "g(a = @)",
};

// FIXME: in some places the formatter refuses these statements, as it
// refuses them with a plain `#` comment in the same place: a comment
// between a callee and its `(` or `[`, before an assignment's `<-` inside
// an argument, or after a unary operator is an ambiguous construct to it.
// Formatting leaves such a file as it is. Each must still be refused
// somewhere; once one formats everywhere, it leaves the list.
const std::set<std::string> kNotYetFormatted = {
    "f #' c\n( a , b = 2 )",
    "f #' c\n<- function ( a , b = 1 ) a",
    "x #' c\n[ 1 , 2 ]",
    "x #' c\n[[ i ]]",
    "x |> f #' c\n( )",
    "- #' c\na",
    "! #' c\na",
    "a #' c\n<- b",
};

// The statement with a `#'` line after token `k`, one space between the
// other tokens.
std::string with_roxygen_line(const std::vector<std::string> &tokens, std::size_t k) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    out += tokens[i];
    if (i == k) {
      out += " #' c\n";
    } else if (i + 1 < tokens.size()) {
      out += " ";
    }
  }
  return out;
}

// One text: a statement in a place.
struct Placed {
  std::string statement;
  std::string text;
};

std::vector<Placed> texts() {
  std::vector<Placed> out;
  for (const std::vector<std::string> &tokens : kStatements) {
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
      const std::string statement = with_roxygen_line(tokens, k);
      for (std::string place : kPlaces) {
        place.replace(place.find('@'), 1, statement);
        out.push_back({statement, place + "\n"});
      }
    }
  }
  return out;
}

// Reads the texts, separated by the byte 0x1E, and writes "OK" or "ERR"
// for each on a line.
constexpr std::string_view kVerdictScript = R"script(
args <- commandArgs(trailingOnly = TRUE)
text <- readChar(args[1], file.size(args[1]), useBytes = TRUE)
texts <- strsplit(text, "\x1e", fixed = TRUE)[[1]]
out <- vapply(texts, function(s) tryCatch({
  parse(text = s, keep.source = FALSE)
  "OK"
}, error = function(e) "ERR"), "")
writeLines(out, args[2], useBytes = TRUE)
)script";

// R's verdicts, one per text; empty when R could not be run.
std::vector<bool> r_accepts(const std::vector<Placed> &all) {
  const fs::path dir =
      fs::temp_directory_path() / ("orvex_roxygen_positions_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path input = dir / "texts.txt";
  const fs::path output = dir / "verdicts.txt";
  const fs::path script = dir / "verdicts.R";
  {
    std::ofstream out(input, std::ios::binary);
    for (const Placed &placed : all) {
      out << placed.text << '\x1e';
    }
  }
  std::ofstream(script, std::ios::binary) << kVerdictScript;
  const std::string command = "Rscript --vanilla '" + script.string() + "' '" + input.string() +
                              "' '" + output.string() + "' > /dev/null 2>&1";
  std::vector<bool> out;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(output, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      out.push_back(line == "OK");
    }
  }
  fs::remove_all(dir);
  return out;
}

TEST(RoxygenCommentPositions, ARoxygenLineWhereRAcceptsALineBreakParsesAndFormats) {
  if (!test::find_on_path("Rscript")) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  const std::vector<Placed> all = texts();
  const std::vector<bool> accepted = r_accepts(all);
  ASSERT_EQ(accepted.size(), all.size()) << "R gave no verdict for some texts";
  std::size_t n_accepted = 0;
  std::set<std::string> still_refused;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!accepted[i]) {
      continue;
    }
    ++n_accepted;
    const std::string &text = all[i].text;
    SCOPED_TRACE(text);
    const cst::ParseResult parsed = parser::core::parse(text, {});
    EXPECT_EQ(parser::testing::check_tree(text, parsed), "");
    if (!parsed.ok()) {
      ADD_FAILURE() << "R parses it, we report \"" << parsed.errors[0].message << "\"";
      continue;
    }
    const std::expected<std::string, VerifyError> verified = format_and_verify(text, {}, {});
    if (kNotYetFormatted.contains(all[i].statement)) {
      if (!verified) {
        still_refused.insert(all[i].statement);
        std::string plain = text;
        plain.replace(plain.find("#' c"), 4, "# c");
        EXPECT_FALSE(format_and_verify(plain, {}, {}).has_value())
            << "only the #' line is refused here";
      }
    } else {
      EXPECT_TRUE(verified.has_value()) << verify_error_display(verified.error());
    }
  }
  EXPECT_GT(n_accepted, all.size() / 2);
  for (const std::string &statement : kNotYetFormatted) {
    EXPECT_TRUE(still_refused.contains(statement))
        << statement << " now formats everywhere: remove it from kNotYetFormatted";
  }
}

// Where a statement or a call argument starts a `#'` line documents what
// follows and stays roxygen; elsewhere it is a comment token.
TEST(RoxygenCommentPositions, RoxygenBlocksStayWhereTheyDocumentSomething) {
  struct Case {
    const char *text;
    std::size_t n_blocks;   // ROXYGEN_BLOCK nodes
    std::size_t n_comments; // COMMENT tokens that are #' lines
  };
  const Case cases[] = {
      {"#' Title\n#' @export\nf <- function(x) x\n", 1, 0},
      {"x <- 1\n#' Title\nf <- 1\n", 1, 0},
      {"x <- 1; #' Title\nf <- 1\n", 1, 0},
      {"f <- function() {\n  y <- 1\n  #' inner\n  y\n}\n", 1, 0},
      // Member docs of a class written as call arguments.
      {"P <- R6Class(\"P\", public = list(\n  #' @field name A name.\n  name = NULL,\n"
       "  #' @description Make one.\n  initialize = function(name) NULL\n))\n",
       2, 0},
      {"x <- 1 #' trailing\n", 0, 1},
      {"f(a, # note\n  #' after a comment\n  b)\n", 0, 1},
      {"f <- function(a = #' c\n  1, b) a\n", 0, 1},
      {"(x #' a\n  |> f())\n", 0, 1},
      {"while (a #' w\n) 1\n", 0, 1},
      {"if (a)\n  #' body\n  b\n", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parser::core::parse(c.text, {});
    EXPECT_TRUE(parsed.ok());
    std::size_t n_blocks = 0;
    std::size_t n_comments = 0;
    for (const cst::WalkEvent event : parsed.root().preorder()) {
      const auto kind = cst::kind_from_raw(event.element.raw_kind());
      if (event.kind == cst::WalkEvent::Kind::Enter && kind == cst::CstKind::ROXYGEN_BLOCK) {
        ++n_blocks;
      } else if (event.kind == cst::WalkEvent::Kind::Token && kind == cst::CstKind::COMMENT &&
                 event.element.text().starts_with("#'")) {
        ++n_comments;
      }
    }
    EXPECT_EQ(n_blocks, c.n_blocks);
    EXPECT_EQ(n_comments, c.n_comments);
    const std::expected<std::string, VerifyError> verified = format_and_verify(c.text, {}, {});
    EXPECT_TRUE(verified.has_value()) << verify_error_display(verified.error());
  }
}

} // namespace
} // namespace orvex::formatter
