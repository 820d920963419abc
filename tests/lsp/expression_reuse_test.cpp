// The server's lint after an edit reuses the findings of the top-level
// expressions the edit left alone. Random edits (typing, deletions, new
// lines, in and between expressions, roxygen and comments included) of
// R files of this repository's tests: after each one the server's result
// (findings with their fixes, the protocol diagnostics as sent, the code
// actions of the whole text) must be exactly that of a fresh lint of the
// same text by a server that has seen nothing before.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/ide/code_actions.hpp"
#include "src/ide/lint_file.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "tests/lsp/owner_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::lsp {
namespace {

using testing_support::document;
using testing_support::Harness;
using testing_support::uri_of;

// Real files of the test data, joined into longer documents so that an
// edit has many expressions around it to leave alone.
const std::vector<std::vector<std::string_view>> kDocuments = {
    {"tests/fixtures/roxygen/markdown_docs.R", "tests/fixtures/quoted_code/checks.R",
     "tests/fixtures/r_agreement/stats_helpers.R"},
    {"tests/fixtures/roxygen/summarise.R", "tests/fixtures/roxygen/classes.R",
     "tests/formatter/data/rules/quoted_code.R", "tests/fixtures/roxygen_round_trip/R/lists.R"},
    {"tests/formatter/data/roxygen/documented.R", "tests/fixtures/roxygen_round_trip/R/misc.R",
     "tests/formatter/data/roxygen/macros_across_lines.R"},
};

// Whole lines an edit puts in: statements the rules that reuse findings
// report (and some they do not), comments, roxygen, suppressions.
constexpr std::string_view kLines[] = {
    "x == NA\n",
    "if (TRUE) y else z\n",
    "f <- function(a, a) a\n",
    "g(z <- 1)\n",
    "if (!(a == b)) stop()\n",
    "v == TRUE\n",
    "e <- {}\n",
    "if (a) {\n  if (b) c\n}\n",
    "for (i in x) for (i in y) i\n",
    "while (n <- next_one()) n\n",
    "# a comment\n",
    "#' @param x A value.\n",
    "#' A title\n",
    // Roxygen whose code the help runs, which the model reads.
    "#' Version \\Sexpr{pkg_version()}.\n",
    "#' @eval make_docs()\n",
    "# orvex-lint skip equals-na: a test\n",
    "NULL\n",
    "\n",
    // Bindings and attachments that change what a name of the rest of the
    // file means: findings that depend on them are not to be reused.
    "is.nan <- function(x) FALSE\n",
    "is.na <- function(x) x\n",
    "library(stats)\n",
    "x == NaN\n",
    "if (is.na(x) == TRUE) 1\n",
    // Statements whose findings hang on what names mean, and bindings,
    // attachments and suppressions that change that from elsewhere.
    "ok <- nchar(s) > 0\n",
    "any(duplicated(v))\n",
    "if (class(o) == \"lm\") 1\n",
    "sprintf(\"%d\", 1L, 2L)\n",
    "x %>% return()\n",
    "nchar <- function(s) 1\n",
    "inherits <- function(x, what) FALSE\n",
    "return <- identity\n",
    "`==` <- function(a, b) TRUE\n",
    "library(magrittr)\n",
    "h <- function(nchar) nchar(s) > 0\n",
    "# orvex-lint skip nzchar: a test\n",
    "i <- which(grepl(p, x))\n",
    "rep(x, length.out = n)\n",
    "system.file(file.path(\"a\", \"b\"), package = \"p\")\n",
    "grep <- function(...) 0\n",
    "rep <- function(...) NULL\n",
    // Definitions found away from the top level, and a data.table subset
    // whose one mark is the last token in its brackets.
    "keep <- function() cached <<- function(x) x\n",
    "outer <- inner <- function(x) { return(x); x }\n",
    "run <- \\(y) { repeat next; y }\n",
    "dt[x, .N]\n",
    // Safe fixes, and code elsewhere that makes them Unsafe or withholds
    // them: bindings, fields, dynamic bindings, capture, text reads.
    "x <- c(T, F)\n",
    "s <- system.file(file.path(\"a\", \"b\"), package = \"p\")\n",
    "T <- 0\n",
    "e$T <- 0\n",
    "eval(parse(text = s))\n",
    "lbl <- function(v) substitute(v)\n",
    "lbl(T)\n",
    "print(body(f))\n",
    "f <- function() F\n",
    "source(\"other.R\")\n",
};

// Texts typed inside a line.
constexpr std::string_view kTyped[] = {" ", "x", "1",  "(", ")",      "{",        "}",
                                       "#", "'", "\n", "!", " == NA", " == TRUE", ", a"};

std::string read_repository_file(std::string_view relative) {
  const std::filesystem::path path = std::filesystem::path(ORVEX_SOURCE_DIR) / relative;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The offsets where lines start, the end of the text included.
std::vector<std::size_t> line_starts(const std::string &text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n') {
      starts.push_back(at + 1);
    }
  }
  return starts;
}

std::string edited(std::string text, std::mt19937 &random) {
  const auto pick = [&](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };
  const std::vector<std::size_t> starts = line_starts(text);
  switch (pick(6)) {
  case 0:
  case 5: { // a line inserted between or inside expressions
    text.insert(starts[pick(starts.size())], kLines[pick(std::size(kLines))]);
    break;
  }
  case 1: { // typing at any offset
    text.insert(pick(text.size() + 1), kTyped[pick(std::size(kTyped))]);
    break;
  }
  case 2: { // a whole line deleted
    if (starts.size() > 2) {
      const std::size_t line = pick(starts.size() - 1);
      text.erase(starts[line], starts[line + 1] - starts[line]);
    }
    break;
  }
  case 3: { // a few characters deleted
    if (!text.empty()) {
      const std::size_t at = pick(text.size());
      text.erase(at, 1 + pick(4));
    }
    break;
  }
  default: { // a character replaced
    if (!text.empty()) {
      text[pick(text.size())] = kTyped[pick(std::size(kTyped))][0];
    }
    break;
  }
  }
  return text;
}

class ExpressionReuseTest : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("ORVEX_CACHE_DIR", cache_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ORVEX_CACHE_DIR"); }

  // The next lint result of `harness` for `revision`; none, and a failure,
  // when the lint failed or no result came.
  static std::optional<state::LintResult> result_of(Harness &harness, std::uint64_t revision) {
    for (;;) {
      std::optional<state::ServerEvent> event = harness.next_lint_event();
      if (!event) {
        ADD_FAILURE() << "no lint result for revision " << revision;
        return std::nullopt;
      }
      if (auto *result = std::get_if<state::LintResult>(&*event);
          result != nullptr && result->revision == revision) {
        return std::move(*result);
      }
      if (const auto *failed = std::get_if<state::LintFailed>(&*event)) {
        ADD_FAILURE() << "the lint failed: " << failed->message;
        return std::nullopt;
      }
    }
  }

  // The lint of `text` by a server that never saw the file before, with no
  // findings to reuse.
  static std::optional<state::LintResult>
  fresh_lint(const std::string &path, const std::string &text,
             const state::SharedConfigEntry &config = nullptr) {
    Harness fresh([](incremental::IncrementalDb &snapshot, incremental::SourceFile file,
                     const Path &at, const linter::RuleSet &rule_set,
                     const semantic::PackageProvider &provider) {
      return ide::lint_file(snapshot, file, at, rule_set, provider).diagnostics;
    });
    fresh.start();
    (void)fresh.lint.send(configured(document(uri_of(path), path, text, 1), config));
    return result_of(fresh, 1);
  }

  // `request` linted with `config`, when there is one, in place of the
  // defaults.
  static state::LintRequest configured(state::LintRequest request,
                                       const state::SharedConfigEntry &config) {
    if (config != nullptr) {
      std::get<std::unique_ptr<state::DocumentLint>>(request)->config = config;
    }
    return request;
  }

  static void expect_same(const std::optional<state::LintResult> &reused_result,
                          const std::optional<state::LintResult> &fresh_result,
                          const std::string &text, const std::string &step) {
    ASSERT_TRUE(reused_result && fresh_result) << step;
    const state::LintResult &reused = *reused_result;
    const state::LintResult &fresh = *fresh_result;
    ASSERT_TRUE(reused.lint_diagnostics && fresh.lint_diagnostics) << step;
    EXPECT_EQ(*reused.lint_diagnostics, *fresh.lint_diagnostics) << step;
    ASSERT_EQ(reused.diagnostics->size(), fresh.diagnostics->size()) << step;
    for (std::size_t index = 0; index < fresh.diagnostics->size(); ++index) {
      EXPECT_EQ(protocol::encode((*reused.diagnostics)[index]).dump(),
                protocol::encode((*fresh.diagnostics)[index]).dump())
          << step;
    }
    const ide::ActionPlace whole{0, static_cast<std::uint32_t>(text.size()), 0};
    const std::vector<ide::CodeAction> reused_actions =
        ide::code_actions(*reused.lint_diagnostics, text, whole);
    const std::vector<ide::CodeAction> fresh_actions =
        ide::code_actions(*fresh.lint_diagnostics, text, whole);
    ASSERT_EQ(reused_actions.size(), fresh_actions.size()) << step;
    for (std::size_t index = 0; index < fresh_actions.size(); ++index) {
      const ide::CodeAction &a = reused_actions[index];
      const ide::CodeAction &b = fresh_actions[index];
      EXPECT_EQ(a.title, b.title) << step;
      EXPECT_EQ(a.kind, b.kind) << step;
      EXPECT_EQ(a.fixes, b.fixes) << step;
      EXPECT_EQ(a.edit.start, b.edit.start) << step;
      EXPECT_EQ(a.edit.end, b.edit.end) << step;
      EXPECT_EQ(a.edit.new_text, b.edit.new_text) << step;
    }
  }

  // Lints `texts` in turn as one document of one server, each result
  // against a fresh lint of the same text.
  void expect_each_as_fresh(const std::vector<std::string> &texts, const std::string &name,
                            const state::SharedConfigEntry &config = nullptr) {
    const std::string path = (std::filesystem::path(dir_.path()) / name).string();
    Harness server({});
    server.start();
    std::uint64_t revision = 0;
    for (const std::string &text : texts) {
      ++revision;
      (void)server.lint.send(configured(document(uri_of(path), path, text, revision), config));
      expect_same(result_of(server, revision), fresh_lint(path, text, config), text,
                  "step " + std::to_string(revision) + ":\n" + text);
    }
  }

  testing::TempDir cache_;
  testing::TempDir dir_;
};

// Edits that leave an expression's text alone but change what its names
// mean: a binding or an attachment added or taken away at top level or in
// the expression's function, and a suppression above it. The expression's
// findings must follow.
TEST_F(ExpressionReuseTest, NamesBoundElsewhereReachUnchangedExpressions) {
  constexpr std::string_view kBody = "check <- function(s, o, v) {\n"
                                     "  a <- nchar(s) > 0\n"
                                     "  b <- class(o) == \"lm\"\n"
                                     "  d <- any(duplicated(v))\n"
                                     "  s %>% return()\n"
                                     "}\n";
  const std::string body(kBody);
  const std::vector<std::string> texts = {
      body,
      "nchar <- function(s) 1\n" + body,
      body,
      "inherits <- function(x, what) FALSE\nanyDuplicated <- 1\n" + body,
      "library(magrittr)\n" + body,
      body + "return <- identity\n",
      body,
      "f <- function() {\n  nchar <- 2\n}\n" + body,
      // The same names, met in the same order, and bound: one binding moves
      // to where the body's read sees it, and back.
      "nchar\nf <- function() {\n  nchar <- 2\n}\n" + body,
      "nchar\nf <- function() {\n}\nnchar <- 2\n" + body,
      "nchar\nf <- function() {\n  nchar <- 2\n}\n" + body,
      "# orvex-lint skip nzchar: a test\n" + body,
      body,
  };
  expect_each_as_fresh(texts, "names.R");
}

// Edits that leave the expressions holding Safe fixes alone but change
// whether those fixes stay Safe, or stay at all: a binding, a field or an
// S4 method of a name the fix introduces or removes, code that binds names
// dynamically or sources a file, a function that captures its argument's
// code (directly or through another), a function of the file read as text,
// a package attached, a suppression, a comment inside a fixed range.
TEST_F(ExpressionReuseTest, FixChecksFollowTheRestOfTheFile) {
  constexpr std::string_view kProbe =
      "probe <- function(x) {\n"
      "  a <- c(T, F)\n"
      "  s <- system.file(file.path(\"a\", \"b\"), package = \"p\")\n"
      "  lbl(T)\n"
      "  wrap(F)\n"
      "  a\n"
      "}\n"
      "f <- function() T\n"
      "make <- function() function() F\n"
      "h <- c(T, # keep\n  F)\n";
  const std::string probe(kProbe);
  const std::vector<std::string> elsewhere = {
      "T <- 0\n",
      "e$T <- 0\n",
      "eval(parse(text = s))\n",
      "assign(nm, 1)\n",
      "assign(\"nm\", 1)\n",
      "environment(f) <- e\n",
      "lbl <- function(v) substitute(v)\n",
      "lbl <- function(v) substitute(v)\nwrap <- function(...) lbl(...)\n",
      "print(body(f))\n",
      "f\n",
      "print(make())\n",
      "lapply(fns, body)\n",
      "setMethod(\"file.path\", \"x\", function(...) 1)\n",
      "file.path <- function(...) 1\n",
      "source(\"other.R\")\n",
      "library(foo)\n",
      "g <- function() {\n  sys.function()\n  T\n}\n",
      "stopifnot(x == T)\n",
      "# orvex-lint skip true-false-symbol: a test\n",
  };
  // The probe alone holds Safe fixes for the edits to change.
  const std::optional<state::LintResult> alone =
      fresh_lint((std::filesystem::path(dir_.path()) / "alone.R").string(), probe);
  ASSERT_TRUE(alone && alone->lint_diagnostics);
  ASSERT_TRUE(std::ranges::any_of(*alone->lint_diagnostics, [](const linter::LintDiagnostic &f) {
    return f.fix && f.fix->applicability == linter::Applicability::Safe;
  }));
  std::vector<std::string> texts{probe};
  for (const std::string &line : elsewhere) {
    texts.push_back(line + probe);
    texts.push_back(probe + line);
    texts.push_back(probe);
  }
  // Another expression edited in place, and back.
  const std::vector<std::pair<std::string, std::string>> in_place = {
      {"lbl <- function(v) v\n", "lbl <- function(v) substitute(v)\n"},
      {"e$U <- 0\n", "e$T <- 0\n"},
      {"print(body(g))\n", "print(body(f))\n"},
      {"ev <- function(s) parse(text = s)\n", "ev <- function(s) eval(parse(text = s))\n"},
      // A comment in a fixed range where blanks of its length stood.
      {"s2 <- system.file(file.path(\"a\",   \n  \"b\"), package = \"p\")\n",
       "s2 <- system.file(file.path(\"a\", #c\n  \"b\"), package = \"p\")\n"},
      // A comment after a statement whose fix deletes it whole.
      {"zz <- 1\n", "zz <- 1 # note\n"},
  };
  for (const auto &[before, after] : in_place) {
    texts.push_back(before + probe);
    texts.push_back(after + probe);
    texts.push_back(before + probe);
  }
  // A binding after a use of its name, moved before it and taken away.
  texts.push_back(probe + "use <- T\nT <- 1\n");
  texts.push_back("T <- 1\n" + probe + "use <- T\n");
  texts.push_back(probe + "use <- T\n");
  // The fixed ranges themselves edited: a comment put inside one, and out.
  texts.push_back(probe + "k <- c(T, # keep\n  F)\n");
  texts.push_back(probe + "k <- c(T,\n  F)\n");
  texts.push_back(probe);
  expect_each_as_fresh(texts, "fixes.R");
}

// Rules that look at tokens inside expressions (the R floor's syntax: the
// native pipe, the lambda shorthand, raw strings) under a declared floor,
// with edits beside and inside the expressions that hold them.
TEST_F(ExpressionReuseTest, TokensInsideExpressionsReachTheRules) {
  state::DocumentConfig floor;
  floor.lint.compat_r = "3.6";
  const auto config = std::make_shared<const state::ConfigCacheEntry>(
      state::ConfigCacheEntry{Path(dir_.path()), floor, {}, {}, {}});
  const std::string body = "apply_all <- function(xs) {\n"
                           "  ys <- xs |> lapply(\\(x) x + 1)\n"
                           "  paste(ys, r\"(a\\b)\")\n"
                           "}\n";
  const std::string path = (std::filesystem::path(dir_.path()) / "floor.R").string();
  const std::optional<state::LintResult> alone = fresh_lint(path, body, config);
  ASSERT_TRUE(alone && alone->lint_diagnostics);
  ASSERT_EQ(
      std::ranges::count_if(*alone->lint_diagnostics,
                            [](const linter::LintDiagnostic &f) { return f.rule == "r-compat"; }),
      3);
  const std::vector<std::string> texts = {
      body,
      "x <- 1\n" + body,
      body + "y <- 2 |> sqrt()\n",
      body,
      "apply_all <- function(xs) {\n  xs |> rev()\n}\n",
      body,
  };
  expect_each_as_fresh(texts, "floor.R", config);
}

// A statement so long that checking each of its fixes against a reparse of
// it runs past the file's reparse budget: the fixes withheld for that must be
// the same ones however the rules' findings were reached, kept from the
// last lint or found afresh, and whichever rules they come from.
TEST_F(ExpressionReuseTest, FixesPastTheReparseBudgetAreThoseOfAFreshLint) {
  std::string chain = "x <- y == NA";
  for (int term = 0; term < 1500; ++term) {
    chain += term % 2 == 0 ? " | 1:length(z)" : " | y == NA";
  }
  chain += "\n";
  const std::vector<std::string> texts = {chain, "z <- 1\n" + chain, chain, chain + "F\n"};
  expect_each_as_fresh(texts, "budget.R");
}

// Texts that do not parse, whose parse errors a full parse meets out of
// their order in the text (an unclosed bracket is found at the end), and an
// edit that the parse redoes in a small region: their findings come in the
// order a fresh lint gives.
TEST_F(ExpressionReuseTest, ParseErrorsComeInTheOrderOfAFreshParse) {
  const std::vector<std::vector<std::string>> cases = {
      // A name typed longer inside a block that never closes.
      {"f <- function() {\n  x y\n", "f <- function() {\n  xz y\n"},
      // A string typed on, the rest of the text inside it.
      {"g(1,\n  x y\nmsg <- \"", "g(1,\n  x y\nmsg <- \"c", "g(1,\n  x y\nmsg <- \"cd"},
      // A comment typed inside a call that never closes.
      {"h(\n  a b # n\n  c\n", "h(\n  a b # no\n  c\n"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    expect_each_as_fresh(cases[index], "errors_" + std::to_string(index) + ".R");
  }
}

TEST_F(ExpressionReuseTest, EditedTextsLintAsFreshOnes) {
  constexpr int kEdits = 150;
  std::mt19937 random(20261219);
  for (std::size_t which = 0; which < kDocuments.size(); ++which) {
    std::string text;
    for (const std::string_view file : kDocuments[which]) {
      text += read_repository_file(file);
      text += '\n';
    }
    const std::string path =
        (std::filesystem::path(dir_.path()) / ("document_" + std::to_string(which) + ".R"))
            .string();
    Harness server({});
    server.start();
    std::uint64_t revision = 1;
    (void)server.lint.send(document(uri_of(path), path, text, revision));
    expect_same(result_of(server, revision), fresh_lint(path, text), text, "opened");
    std::string last_clean = text;
    for (int edit = 0; edit < kEdits; ++edit) {
      text = edited(text, random);
      ++revision;
      (void)server.lint.send(document(uri_of(path), path, text, revision));
      const std::optional<state::LintResult> reused = result_of(server, revision);
      expect_same(reused, fresh_lint(path, text), text,
                  "document " + std::to_string(which) + ", edit " + std::to_string(edit) + ":\n" +
                      text);
      if (::testing::Test::HasFailure()) {
        return;
      }
      // A text that no longer parses is taken back to the last one that
      // did, so most edits meet parsed text, and the way back meets
      // expressions the server saw before.
      const bool blocked =
          std::ranges::any_of(*reused->lint_diagnostics, [](const linter::LintDiagnostic &finding) {
            return finding.rule == "syntax-error";
          });
      if (blocked) {
        text = last_clean;
      } else {
        last_clean = text;
      }
    }
  }
}

} // namespace
} // namespace orvex::lsp
