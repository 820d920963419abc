// The parser against R's own: for a sample of R files (the fixtures, the R
// files that ship with R, and the deparsed source of functions of R's base
// packages), a file that R's `parse()` accepts must parse without errors and
// one that R rejects must give at least one. A table of snippets does the
// same for single constructs, and the deliberate disagreements are pinned
// down one by one. Skipped when `Rscript` is not on the PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/parser/parser_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::parser {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool have_rscript() { return std::system("command -v Rscript > /dev/null 2>&1") == 0; }

// Asks R once for the verdict on every file: true when `parse()` accepts it.
std::map<std::string, bool> r_verdicts(const fs::path &dir, const std::vector<fs::path> &files) {
  const fs::path list = dir / "files.txt";
  const fs::path verdicts = dir / "verdicts.txt";
  {
    std::ofstream out(list);
    for (const fs::path &file : files) {
      out << file.string() << "\n";
    }
  }
  const fs::path script = dir / "verdicts.R";
  std::ofstream(script) << "files <- readLines('" << list.string() << "')\n"
                        << "ok <- vapply(files, function(f) tryCatch({\n"
                        << "  parse(f, keep.source = FALSE, encoding = 'UTF-8'); TRUE\n"
                        << "}, error = function(e) FALSE), logical(1))\n"
                        << "writeLines(ifelse(ok, 'OK', 'ERR'), '" << verdicts.string() << "')\n";
  const std::string command = "Rscript --vanilla '" + script.string() + "' > /dev/null 2>&1";
  std::map<std::string, bool> out;
  if (std::system(command.c_str()) != 0) {
    return out;
  }
  std::ifstream in(verdicts);
  std::string line;
  for (const fs::path &file : files) {
    if (!std::getline(in, line)) {
      break;
    }
    out[file.string()] = line == "OK";
  }
  return out;
}

class RAgreement : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have_rscript()) {
      ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
    }
    dir_ = fs::temp_directory_path() /
           ("orvex_r_agreement_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) {
      fs::remove_all(dir_);
    }
  }

  // Every file whose verdicts differ, with our first message.
  std::vector<std::string> disagreements(const std::vector<fs::path> &files) {
    const std::map<std::string, bool> verdicts = r_verdicts(dir_, files);
    EXPECT_EQ(verdicts.size(), files.size()) << "R gave no verdict for some files";
    std::vector<std::string> out;
    for (const auto &[file, r_accepts] : verdicts) {
      const std::string text = read_bytes(file);
      const cst::ParseResult result = testing::parse_text(text);
      EXPECT_EQ(testing::check_tree(text, result), "") << file;
      if (r_accepts != result.errors.empty()) {
        out.push_back(file + (r_accepts
                                  ? ": R accepts it, we report \"" + result.errors[0].message + "\""
                                  : ": R rejects it, we report nothing"));
      }
    }
    return out;
  }

  fs::path write(const std::string &name, const std::string &text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path dir_;
};

TEST_F(RAgreement, FixturesAndRsOwnFiles) {
  std::vector<fs::path> files;
  for (const fs::path &root : {fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures",
                               fs::path("/usr/lib/R"), fs::path("/usr/share/R")}) {
    if (!fs::exists(root)) {
      continue;
    }
    for (const auto &entry :
         fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
      if (entry.is_regular_file() && entry.path().extension() == ".R") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(disagreements(files), std::vector<std::string>{});
}

TEST_F(RAgreement, DeparsedBaseFunctions) {
  // The source of every function of a few base packages, as R deparses it,
  // in files of 200 definitions each.
  const fs::path script = write("deparse.R", R"(
out <- commandArgs(trailingOnly = TRUE)[1]
chunk <- 0L; lines <- character(); n <- 0L
flush <- function() {
  if (length(lines)) writeLines(lines, file.path(out, sprintf("deparsed_%03d.R", chunk)))
  chunk <<- chunk + 1L; lines <<- character(); n <<- 0L
}
for (pkg in c("base", "stats", "utils", "methods", "tools")) {
  ns <- asNamespace(pkg)
  for (name in sort(ls(ns, all.names = TRUE))) {
    f <- get(name, envir = ns)
    if (!is.function(f) || is.primitive(f)) next
    text <- tryCatch(deparse(f, control = "useSource"), error = function(e) NULL)
    if (is.null(text)) next
    lines <- c(lines, paste0("`", gsub("`", "\\\\`", name), "` <- ", text[1]), text[-1], "")
    n <- n + 1L
    if (n >= 200L) flush()
  }
}
flush()
)");
  const fs::path out = dir_ / "deparsed";
  fs::create_directories(out);
  const std::string command =
      "Rscript --vanilla '" + script.string() + "' '" + out.string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(out)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 5U);
  EXPECT_EQ(disagreements(files), std::vector<std::string>{});
}

TEST_F(RAgreement, Snippets) {
  // Each snippet is one file; R and we must agree on whether it parses.
  const std::vector<std::string> snippets = {
      // accepted
      "a := b", "x |> f(y = _)", "x <- y = 5", "pkg::\"f\"", "f(a #' x\n, b)", "-1:2",
      "x |> (\\(y) y)()", "a ->> b", "x[a[[1]]]", "5 %% 2 %in% 3", "r'(a)'", "x = 5; y", "f(,,)",
      "x[,1]", "function(...) ..1", "if (a) b else\nc", "{\nif (a) b\nelse c\n}", "\\(x) x",
      "function(x) x\n+1", "TRUE <- 1", "f(NULL = 1)", "f('a' = 1)", "1i", "?x", "x ? y",
      "`if`(a, b)", "f(a, # note\n b)", "(a\n - b)", "x[[1]][2]", "{ a; b }", "f (x)",
      "if (a) {\n} else {\n}", "function(x, y = function(z) z) NULL", "a$b$c(d)@e", "x[[y[1]]]",
      "- # c\n1", "x <- - # c\n1", "~ a + b", "-x^2", "!a == b", "function(a) {\n  a\n}\n",
      "x$`a b`", "f(a = )", "while (TRUE) break", "repeat next", "a[[2] ]", "a[[\n2\n]\n]",
      "a[[2]\n# c\n]", "a[[1]\n#' x\n]", "x[[y[[1] ]] ]", "x[a[[1] ]]", "f(a[[1] ], b)",
      "x <- \"\\\\0\"", "x <- r\"(\\0)\"", "x <- if (a) b ? c", "function(x) x ? y",
      "(for (i in a) b\n+ c)", "f(while (a) b\n= c)", "(if (a) b else d\n? c)", "f(?a = b)",
      "a -> b <- c",
      // rejected
      "x y", "f(a b)", "f(a\n b)", "{", "(", ")", "a +", "x |> return()", "f(a # c\nb)",
      "repeat # c", "for (i in x) # c", "while (x) # c", "if (a) # c", "{ ) }", "f(])", "f(})",
      "x[[1]", "x[a[[1]]", "()", "(1", "* 2", "a::b::c", "f()::x", "pkg::{x}", "pkg::1",
      "pkg::TRUE", "x$if", "if a b", "if (a b", "if ( ) x", "for i in x y", "for (1 in x) y",
      "while (x y", "function(a b) 1", "function(a,) 1", "function(,a) 1", "function(TRUE) 1",
      "function(next) 1", "function(a = ) 1", "function()", "function(a, b\na + b", "\\ x",
      "function(x = -) 1", "function(a = x[) b", "function(a = {b) x", "function(a = b +) c",
      "if (a) b; else c", "{ if (a) b; else c }", "x]]", "else", "x in y", "f(x <- )", "1e",
      "x <- ", "x[[1]]]", "a[1] ]", "a[[1]] ]", "a[[1][2]]", "\"\\000\"", "\"\\x00\"",
      "\"\\u0000\"", "\"\\0\"", "\"\\x0\"", "\"\\u{0}\"", "\"\\U00000000\"", "\"\\U{0}\"", "'\\0'",
      "`a\\0b`", "`\\x00`", "if (a) b ? c else d", "function(x) x ? y else z", "(if (a) b\n? c)",
      "(x + if (a) b\n+ c)", "f(function(x) if (a) b\n+ c)"};
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    files.push_back(write("snippet_" + std::to_string(1000 + i) + ".R", snippets[i]));
  }
  EXPECT_EQ(disagreements(files), std::vector<std::string>{});
}

TEST_F(RAgreement, LongFlatChains) {
  // A left-associative chain is not nesting, for R as for us.
  const auto repeat = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += piece;
    }
    return out;
  };
  const std::string chains[] = {
      "x" + repeat(" + x", 20'000),          "x" + repeat(" |> f()", 20'000),
      "x" + repeat(" %>% f(y)", 20'000),     "x" + repeat("$a", 20'000),
      repeat("if (a) b else ", 1'000) + "c",
  };
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < std::size(chains); ++i) {
    files.push_back(write("chain_" + std::to_string(100 + i) + ".R", chains[i]));
  }
  EXPECT_EQ(disagreements(files), std::vector<std::string>{});
}

// R takes an assignment by `=` only where a whole statement may stand, and
// no comparison as the operand of another without parentheses.
TEST_F(RAgreement, AssignmentsByEqualsAndChainedComparisons) {
  const std::string_view snippets[] = {
      "if (x = 5) 1",
      "while (x = 5) 1",
      "if ((x = 5)) 1",
      "while ((x = 5)) 1",
      "if (!x = 5) 1",
      "if (x == 1 = 5) 1",
      "for (i in x = 5) 1",
      "function(x = y = 1) 1",
      "function(x = 1) x = 2",
      "f(a = b = 1)",
      "f(b == 1 = 2)",
      "f(1 = 2)",
      "f(x <- y = 5)",
      "f(a = x <- y = 5)",
      "f((x = 5))",
      "f(if (a) x = 5)",
      "f(function(x) y = 5)",
      "x[i = 5]",
      "x[[a = b = 1]]",
      "x = y = 5",
      "x <- y = 5",
      "x = y <- 5",
      "x + y = 5",
      "!x = 5",
      "-x = 5",
      "{ x = y = 5 }",
      "if (a) x = 5 else y = 6",
      "if (a) b else c = 5",
      "repeat x = 5",
      "\\(x) x = 5",
      "x ~ y = 5",
      "x ? y = 5",
      "a < b < c",
      "a == b == c",
      "a > 0 == FALSE",
      "a <= b != c",
      "a < b > c",
      "a == -b == c",
      "if (a < b < c) 1",
      "x[a == b == c]",
      "a %in% b == c == d",
      "1 < 2 & 3 < 4 < 5",
      "a < (b < c)",
      "(a < b) < c",
      "a == !b == c",
      "!a == b",
      "a < b | c < d",
      "a ~ b == c ~ d",
      "a == b ~ c == d",
      "a < b -> d",
      "a == b %in% c",
  };
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < std::size(snippets); ++i) {
    files.push_back(write("equals_" + std::to_string(100 + i) + ".R", std::string(snippets[i])));
  }
  EXPECT_EQ(disagreements(files), std::vector<std::string>{});
}

TEST_F(RAgreement, DeliberateDisagreementsStayAsDocumented) {
  struct Case {
    std::string text;
    bool we_accept; // R's verdict is the opposite
  };
  const Case cases[] = {
      // `else` on the line after a complete `if` continues it at top level too.
      {"if (a) b\nelse c", true},
      // `$` and `::` checks that R makes and the grammar here does not.
      {"x$1", true},
      {"x |> f", true},
      {"function(a, a) 1", true},
      {"a$-b", true},
      {"a@!b", true},
      {"a::-b", true},
      {"a$b::c", true},
      {"x |> if (a) b", true},
      // Names and numbers the lexer takes as they are written.
      {"_x", true},
      {"0x", true},
      {"0x1p", true},
      {"'\\q'", true},
      {".5L", false},
      // R's parser runs out of its own stack on a long `else if` ladder.
      {[] {
         std::string ladder;
         for (int i = 0; i < 5'000; ++i) {
           ladder += "if (a) b else ";
         }
         return ladder + "c";
       }(),
       true},
  };
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const cst::ParseResult result = testing::parse_text(cases[i].text);
    EXPECT_EQ(result.errors.empty(), cases[i].we_accept) << cases[i].text;
    files.push_back(write("case_" + std::to_string(100 + i) + ".R", cases[i].text));
  }
  const std::map<std::string, bool> verdicts = r_verdicts(dir_, files);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto it = verdicts.find(files[i].string());
    ASSERT_NE(it, verdicts.end());
    EXPECT_EQ(it->second, !cases[i].we_accept) << cases[i].text.substr(0, 40);
  }
}

} // namespace
} // namespace orvex::parser
