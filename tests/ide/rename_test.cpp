// Renames of the symbol under an offset, applied to the texts of small
// packages: which names a rename accepts, which files it edits, where it
// refuses, and, over every binding of the fixture packages, that the
// renamed code still parses and reads the same definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/lint_file.hpp"
#include "src/ide/rename.hpp"
#include "src/rindex/provider.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/queries.hpp"
#include "tests/ide/ide_fixture.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::ide {
namespace {

using testing::Annotations;
using testing::span;
using testing::Workspace;

TEST(RenameName, TheNewNameMustBeOneRSymbol) {
  for (const char *refused : {"", "1x", "_x", ".1", "if", "NA_real_", "...", "..2", "..10", "x-y",
                              "a b", "function", "NA_character_", "x\xff"}) {
    EXPECT_FALSE(is_valid_new_name(refused)) << refused;
  }
  for (const char *accepted :
       {".", ".x", "x.1", "If", "\xC3\xA9", "x_1.y", "T", "na", "._", "..", "..x", "x\xC2\xB2"}) {
    EXPECT_TRUE(is_valid_new_name(accepted)) << accepted;
  }
}

// The package's files after a rename's edits.
using Texts = std::map<std::string, std::string>;

struct Applied {
  Texts texts;
  /// Every edited span, in the edited file, as (file, start) before the
  /// edit, for following offsets through it.
  std::map<std::string, std::vector<TextSpan>> spans;
};

std::string relative_of(const Workspace &w, const Texts &texts, SourceFile file) {
  for (const auto &[relative, text] : texts) {
    if (w[relative] == file) {
      return relative;
    }
  }
  return "";
}

// Applies `edits` (the document being `own`) to `texts`.
Applied apply(const Workspace &w, Texts texts, const std::string &own, const RenameEdits &edits,
              std::string_view new_name) {
  Applied out;
  for (const RenameEdit &edit : edits.edits) {
    const std::string relative = edit.file ? relative_of(w, texts, *edit.file) : own;
    out.spans[relative].push_back(edit.span);
  }
  for (auto &[relative, spans] : out.spans) {
    std::sort(spans.begin(), spans.end(), [](TextSpan a, TextSpan b) { return a.start > b.start; });
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    std::string &text = texts[relative];
    for (const TextSpan span : spans) {
      text.replace(span.start, span.length(), new_name);
    }
  }
  out.texts = std::move(texts);
  return out;
}

// `offset` of the old text of `relative` in the new one.
std::uint32_t moved(const Applied &applied, const std::string &relative, std::uint32_t offset,
                    std::size_t new_length) {
  std::int64_t shift = 0;
  if (const auto found = applied.spans.find(relative); found != applied.spans.end()) {
    for (const TextSpan span : found->second) {
      if (span.end <= offset) {
        shift += static_cast<std::int64_t>(new_length) - span.length();
      }
    }
  }
  return static_cast<std::uint32_t>(offset + shift);
}

struct Package {
  Workspace w;
  Texts texts;
  explicit Package(const Texts &files, const std::string &namespace_text = "") {
    w.package("");
    if (!namespace_text.empty()) {
      w.write("NAMESPACE", namespace_text);
    }
    for (const auto &[relative, text] : files) {
      w.file(relative, text);
    }
    w.commit();
    texts = files;
  }
  RenameAnswer rename(const std::string &relative, std::uint32_t cursor,
                      std::string_view new_name) {
    const std::string &text = texts.at(relative);
    return document_rename(w.db, OpenText{w.path(relative), SharedText(text)}, cursor, new_name);
  }
};

// The files of a small package, with the places renames start from.
const Annotations kHelperA(
    "#' Doubles\n#' @param v,w numbers\nhelper$helper_end^ <- function(v, w = 1) {\n  $v^v * 2 + "
    "w\n}\n");
const Annotations kHelperB("$run^run <- function(x) {\n  $helper^helper(x) + stats::sd(x)\n}\n");
const Texts kHelperPackage{{"R/a.R", kHelperA.code()}, {"R/b.R", kHelperB.code()}};

TEST(Rename, ATopLevelFunctionIsRenamedInEveryFileAndAParameterOnlyInItsFunction) {
  Package p(kHelperPackage);
  const struct {
    const char *what;
    std::string file;
    std::uint32_t cursor;
    Texts expected;
  } cases[] = {
      {"the function from its call in another file",
       "R/b.R",
       kHelperB.point("helper"),
       {{"R/a.R",
         "#' Doubles\n#' @param v,w numbers\ntwice <- function(v, w = 1) {\n  v * 2 + w\n}\n"},
        {"R/b.R", "run <- function(x) {\n  twice(x) + stats::sd(x)\n}\n"}}},
      {"the function from its definition",
       "R/a.R",
       kHelperA.point("helper_end"),
       {{"R/a.R",
         "#' Doubles\n#' @param v,w numbers\ntwice <- function(v, w = 1) {\n  v * 2 + w\n}\n"},
        {"R/b.R", "run <- function(x) {\n  twice(x) + stats::sd(x)\n}\n"}}},
      {"a parameter with its roxygen tag",
       "R/a.R",
       kHelperA.point("v"),
       {{"R/a.R",
         "#' Doubles\n#' @param twice,w numbers\nhelper <- function(twice, w = 1) {\n  twice * 2 + "
         "w\n}\n"},
        {"R/b.R", kHelperPackage.at("R/b.R")}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const RenameAnswer answer = p.rename(c.file, c.cursor, "twice");
    ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
    EXPECT_EQ(apply(p.w, p.texts, c.file, std::get<RenameEdits>(answer), "twice").texts,
              c.expected);
  }
}

// The package's tests see its functions (testthat runs them in the
// package's namespace) though no `source()` or NAMESPACE entry says so.
TEST(Rename, AFunctionIsRenamedInThePackagesTestFiles) {
  const Annotations a("^helper <- function(v) v * 2\n");
  const Texts files{
      {"R/a.R", a.code()},
      {"tests/testthat/test-a.R",
       "y <- helper(2)\ntest_that(\"doubles\", expect_equal(helper(2), 4))\n"},
  };
  Package p(files);
  const RenameAnswer answer = p.rename("R/a.R", a.point(), "twice");
  ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
  Texts expected = files;
  expected["R/a.R"] = "twice <- function(v) v * 2\n";
  expected["tests/testthat/test-a.R"] =
      "y <- twice(2)\ntest_that(\"doubles\", expect_equal(twice(2), 4))\n";
  EXPECT_EQ(apply(p.w, p.texts, "R/a.R", std::get<RenameEdits>(answer), "twice").texts, expected);
}

TEST(Rename, ARenameWhereNoSingleDefinitionStandsIsRefusedWithAReason) {
  const Annotations c_text(
      "$use^use <- function(...) {$blank^\n  $dup^dup + stats::$sd^sd($dots_element^..1) "
      "+ $mean^mean($dots^...)\n}\n");
  Package p({{"R/a.R", "dup <- 1\n"}, {"R/b.R", "dup <- 2\n"}, {"R/c.R", c_text.code()}});
  // Legend: what the case is, the point of R/c.R the rename starts from,
  // the new name.
  const struct {
    const char *what;
    const char *cursor;
    const char *new_name;
  } cases[] = {
      {"a name two files define", "dup", "other"},    {"a package-qualified name", "sd", "other"},
      {"a package function", "mean", "other"},        {"the dots", "dots", "other"},
      {"a dots element", "dots_element", "other"},    {"blank space", "blank", "other"},
      {"a valid symbol onto the dots", "use", "..."}, {"an invalid new name", "use", "1x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const RenameAnswer answer = p.rename("R/c.R", c_text.point(c.cursor), c.new_name);
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    EXPECT_FALSE(std::get<RenameRefusal>(answer).reason.empty());
  }
}

TEST(RenameName, AnInvalidOrReservedNewNameIsRefusedSayingWhy) {
  const Annotations text("f <- function([[^x]]) x + 1\n");
  Package p({{"R/a.R", text.code()}});
  const struct {
    const char *new_name;
    const char *reason;
  } cases[] = {
      {"", "the new name is empty"},
      {"1abc",
       "`1abc` is not a syntactic R name: one starts with a letter, or a full stop not followed "
       "by a digit, and holds only letters, digits, full stops and underscores"},
      {"_x", "`_x` is not a syntactic R name"},
      {"x y", "`x y` is not a syntactic R name"},
      {"if", "`if` is a reserved word of R"},
      {"TRUE", "`TRUE` is a reserved word of R"},
      {"NULL", "`NULL` is a reserved word of R"},
      {"function", "`function` is a reserved word of R"},
      {"NA_integer_", "`NA_integer_` is a reserved word of R"},
      {"...", "`...` is reserved for the arguments a function passes on"},
      {"..1", "`..1` is reserved for the arguments a function passes on"},
      {"x\xff", "the new name is not valid UTF-8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.new_name);
    EXPECT_FALSE(is_valid_new_name(c.new_name));
    const RenameAnswer answer = p.rename("R/a.R", text.point(), c.new_name);
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    const RenameRefusal &refusal = std::get<RenameRefusal>(answer);
    EXPECT_TRUE(refusal.reason.starts_with(c.reason)) << refusal.reason;
    // The refusal points at the name the rename was asked for.
    EXPECT_EQ(refusal.span, span(text));
  }
}

TEST(Rename, ATopLevelNameIsNotRenamedOntoAnotherFilesDefinition) {
  // b.R reads `helper`; c.R defines `other` and reads neither name, so no
  // single file shows the clash.
  const Annotations a("^helper <- function(v) v * 2\n");
  const Annotations b("run <- function(x) ^helper(x)\n");
  Package p({{"R/a.R", a.code()}, {"R/b.R", b.code()}, {"R/c.R", "other <- function() 1\n"}});
  for (const auto &[from, code] : {std::pair<const char *, const Annotations *>{"R/a.R", &a},
                                   std::pair<const char *, const Annotations *>{"R/b.R", &b}}) {
    SCOPED_TRACE(from);
    const RenameAnswer answer = p.rename(from, code->point(), "other");
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    const RenameRefusal &refusal = std::get<RenameRefusal>(answer);
    ASSERT_TRUE(refusal.file);
    EXPECT_EQ(*p.w.db.source_path(*refusal.file), p.w.path("R/c.R"));
    EXPECT_EQ(refusal.reason, "`other` is already defined at top level here");
  }
  EXPECT_TRUE(std::holds_alternative<RenameEdits>(p.rename("R/a.R", a.point(), "twice")));
}

// A field or an argument name shares a name with another file's function
// and nothing else: the rename of that function does not start there.
TEST(Rename, AFieldOrAnArgumentNameIsNoUseOfAFunctionOfTheSameName) {
  const Annotations b(
      "f <- function(o) o@$field^size + size()\ng <- function() list($arg^size = 1)\n");
  Package p({{"R/a.R", "size <- function() 1\n"}, {"R/b.R", b.code()}});
  for (const char *point : {"field", "arg"}) {
    SCOPED_TRACE(point);
    const RenameAnswer answer = p.rename("R/b.R", b.point(point), "n");
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    EXPECT_EQ(std::get<RenameRefusal>(answer).reason,
              "`size` here is not a use of the variable `size` that the other places name (a "
              "field, or an argument name)");
  }
}

// Renames that another file of the package would see half done. Legend:
// the rename starts at `^` of R/a.R; the refusal points at `[[…]]` of
// R/b.R and says `reason`.
TEST(Rename, AReadInAnotherFileThatTheRenameWouldLeaveIsRefused) {
  const struct {
    const char *what;
    const char *a;
    const char *b;
    const char *reason;
  } cases[] = {
      // The model keeps `` `helper` `` and `helper` apart.
      {"a name the other file writes without backquotes", "^`helper` <- function(v) v * 2\n",
       "run <- function(x) helper(x)\n",
       "`helper` is written without backquotes elsewhere, and the rename would leave those "
       "places reading the old name"},
      // The other file's top level runs as the package loads, and the
      // project places its reads by what that file defines before them.
      {"a read at the top level of another file", "^.state <- new.env()\n",
       "[[.state]]$servers <- list()\nstop_all <- function() .state$servers\n",
       "this read of `.state` may see the renamed definition, which the rename cannot tell for "
       "sure"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Annotations a(c.a);
    const Annotations b(c.b);
    Package p({{"R/a.R", a.code()}, {"R/b.R", b.code()}});
    const RenameAnswer answer = p.rename("R/a.R", a.point(), "renamed");
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    const RenameRefusal &refusal = std::get<RenameRefusal>(answer);
    EXPECT_EQ(refusal.reason, c.reason);
    if (!b.ranges().empty()) {
      ASSERT_TRUE(refusal.file);
      EXPECT_EQ(*p.w.db.source_path(*refusal.file), p.w.path("R/b.R"));
      EXPECT_EQ(refusal.span, span(b));
    }
  }
}

// The raw-string literal of R that holds `text`.
std::string r_literal(std::string_view text) { return "r\"---(" + std::string(text) + ")---\""; }

// Evaluates, for each (name, before, after, check), the files' code before
// and after a rename and then `check`, in R; returns the names whose value
// (or error) differs, or whose code fails before, with both results.
std::vector<std::string> r_disagreements(
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> &cases) {
  std::string script = "cases <- list(\n";
  for (const auto &[name, before, after, check] : cases) {
    script += "  list(name = " + r_literal(name) + ", before = " + r_literal(before) +
              ", after = " + r_literal(after) + ", check = " + r_literal(check) + "),\n";
  }
  script += "  NULL)\n"
            "run <- function(code, check) {\n"
            "  env <- new.env(parent = globalenv())\n"
            "  tryCatch({\n"
            "    eval(parse(text = code), env)\n"
            "    paste(deparse(eval(parse(text = check), env)), collapse = ' ')\n"
            "  }, error = function(e) paste('error:', conditionMessage(e)))\n"
            "}\n"
            "for (c in Filter(Negate(is.null), cases)) {\n"
            "  b <- run(c$before, c$check)\n"
            "  a <- run(c$after, c$check)\n"
            "  if (!identical(a, b) || startsWith(b, 'error:'))\n"
            "    cat('DIFFERS', c$name, 'before:', b, 'after:', a, '\\n')\n"
            "  else cat('SAME', c$name, '\\n')\n"
            "}\n";
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("orvex_rename_oracle_" + std::to_string(getpid()) + ".R");
  std::ofstream(path) << script;
  const std::string command = "Rscript --vanilla '" + path.string() + "' 2>&1";
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
      output.append(buffer.data(), n);
    }
    pclose(pipe);
  }
  std::filesystem::remove(path);
  std::vector<std::string> out;
  std::size_t same = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("SAME ")) {
      ++same;
    } else {
      out.push_back(line);
    }
  }
  if (same + out.size() != cases.size() || (same != cases.size() && out.empty())) {
    out.push_back("Rscript output: " + output);
  }
  return out;
}

const std::string kBrackify = "brackify <- function(x, ^quote = FALSE) {\n"
                              "  if (quote) paste0(\"<\", x, \">\") else paste0(\"(\", x, \")\")\n"
                              "}\n";

// Legend: `files` are marked texts, `^` in the file the rename starts from,
// `[[…]]` where a refusal points. A rename that goes ahead gives `renamed`
// (the files as they must read after it), and R evaluates `check` over the
// files before and after to the same value; a refused one gives a reason
// holding `reason`. An empty `check` where R cannot run the files alone
// (a `pkg::` call of the fixture's package).
struct ParameterCase {
  const char *what;
  Texts files;
  const char *new_name;
  Texts renamed;
  const char *check;
  const char *reason;
  /// The refusal holds for every new name: prepareRename gives it already.
  bool whatever_name = false;
};

const ParameterCase kParameterCases[] = {
    {"the named arguments of its calls in another file: plain, backquoted, quoted, and in "
     "`do.call` lists",
     {{"R/a.R", kBrackify},
      {"R/b.R", "use <- function() {\n"
                "  c(brackify(\"a\", quote = TRUE), brackify(\"b\", `quote` = TRUE),\n"
                "    do.call(brackify, list(\"c\", \"quote\" = TRUE)),\n"
                "    do.call(\"brackify\", list(x = \"d\", quote = FALSE)), brackify(\"e\"))\n"
                "}\n"}},
     "wrap",
     {{"R/a.R", "brackify <- function(x, wrap = FALSE) {\n"
                "  if (wrap) paste0(\"<\", x, \">\") else paste0(\"(\", x, \")\")\n"
                "}\n"},
      {"R/b.R", "use <- function() {\n"
                "  c(brackify(\"a\", wrap = TRUE), brackify(\"b\", wrap = TRUE),\n"
                "    do.call(brackify, list(\"c\", \"wrap\" = TRUE)),\n"
                "    do.call(\"brackify\", list(x = \"d\", wrap = FALSE)), brackify(\"e\"))\n"
                "}\n"}},
     "use()",
     ""},
    {"a recursive call in the function's body, from a read of the parameter",
     {{"R/a.R", "total <- function(n, acc = 0) {\n"
                "  if (n == 0) acc else total(n - 1, acc = ^acc + n)\n"
                "}\n"}},
     "so_far",
     {{"R/a.R", "total <- function(n, so_far = 0) {\n"
                "  if (n == 0) so_far else total(n - 1, so_far = so_far + n)\n"
                "}\n"}},
     "total(4)",
     ""},
    {"a prefix of both the old and the new name still matches",
     {{"R/a.R", kBrackify}, {"R/b.R", "use <- function() brackify(\"a\", quo = TRUE)\n"}},
     "quoted",
     {{"R/a.R", "brackify <- function(x, quoted = FALSE) {\n"
                "  if (quoted) paste0(\"<\", x, \">\") else paste0(\"(\", x, \")\")\n"
                "}\n"},
      {"R/b.R", "use <- function() brackify(\"a\", quo = TRUE)\n"}},
     "use()",
     ""},
    {"a formal after the dots matches only by its whole name",
     {{"R/a.R", "join <- function(..., ^sep = \"-\") paste(..., sep = sep)\n"
                "use <- function() c(join(\"a\", \"b\", sep = \"+\"), join(\"a\", se = \"b\"))\n"}},
     "separator",
     {{"R/a.R",
       "join <- function(..., separator = \"-\") paste(..., sep = separator)\n"
       "use <- function() c(join(\"a\", \"b\", separator = \"+\"), join(\"a\", se = \"b\"))\n"}},
     "use()",
     ""},
    {"a call qualified with the package's name, in a test file",
     {{"R/a.R", kBrackify},
      {"tests/testthat/test-a.R", "x <- pkg::brackify(\"a\", quote = TRUE)\n"}},
     "wrap",
     {{"R/a.R", "brackify <- function(x, wrap = FALSE) {\n"
                "  if (wrap) paste0(\"<\", x, \">\") else paste0(\"(\", x, \")\")\n"
                "}\n"},
      {"tests/testthat/test-a.R", "x <- pkg::brackify(\"a\", wrap = TRUE)\n"}},
     "",
     ""},
    {"a call in a test file",
     {{"R/a.R", kBrackify}, {"tests/testthat/test-b.R", "y <- brackify(\"b\", quote = TRUE)\n"}},
     "wrap",
     {{"R/a.R", "brackify <- function(x, wrap = FALSE) {\n"
                "  if (wrap) paste0(\"<\", x, \">\") else paste0(\"(\", x, \")\")\n"
                "}\n"},
      {"tests/testthat/test-b.R", "y <- brackify(\"b\", wrap = TRUE)\n"}},
     "y",
     ""},
    {"the calls of the function's roxygen examples",
     {{"R/a.R", "#' Brackets\n#' @examples\n#' brackify(\"a\",\n#'   quote = TRUE)\n" + kBrackify}},
     "wrap",
     {{"R/a.R", "#' Brackets\n#' @examples\n#' brackify(\"a\",\n#'   wrap = TRUE)\n"
                "brackify <- function(x, wrap = FALSE) {\n"
                "  if (wrap) paste0(\"<\", x, \">\") else paste0(\"(\", x, \")\")\n"
                "}\n"}},
     "",
     ""},
    {"a function handed to a call that passes it no names",
     {{"R/a.R", "twice <- function(xs) lapply(xs, function(^v) v * 2)\n"}},
     "value",
     {{"R/a.R", "twice <- function(xs) lapply(xs, function(value) value * 2)\n"}},
     "twice(1:3)",
     ""},
    {"a call that names the parameter by a prefix the new name lacks",
     {{"R/a.R", kBrackify}, {"R/b.R", "use <- function() brackify(\"a\", [[quo]] = TRUE)\n"}},
     "wrap",
     {},
     "",
     "in this call of `brackify`, `quo` names `quote` by a partial match of its name, and would "
     "name no parameter (an unused argument) after the rename"},
    {"a call's prefix of another formal would match two after",
     {{"R/a.R", "fmt <- function(x, ^quote = FALSE, value = 1) x\n"
                "use <- function() fmt(1, [[v]] = 2)\n"}},
     "verbose",
     {},
     "",
     "the argument `v` matches `value`, and would match several parameters (an error) after the "
     "rename"},
    {"an argument the dots took would match the new name",
     {{"R/a.R", "keep <- function(^x, ...) list(...)\nuse <- function() keep(1, [[wr]] = 2)\n"}},
     "wrap",
     {},
     "",
     "the argument `wr` matches `...`, and would match `wrap` after the rename"},
    {"an argument named as the new name",
     {{"R/a.R", "keep <- function(^x, ...) list(...)\nuse <- function() keep(1, [[wrap]] = 2)\n"}},
     "wrap",
     {},
     "",
     "the argument `wrap` matches `...`, and would match `wrap` after the rename"},
    {"a call that forwards the dots",
     {{"R/a.R", kBrackify}, {"R/b.R", "wrapper <- function(...) [[brackify(...)]]\n"}},
     "wrap",
     {},
     "",
     "this call of `brackify` passes `...` on",
     true},
    {"a qualified call that names the parameter by a prefix",
     {{"R/a.R", kBrackify},
      {"tests/testthat/test-a.R", "x <- pkg:::brackify(\"a\", [[qu]] = TRUE)\n"}},
     "wrap",
     {},
     "",
     "`qu` names `quote` by a partial match"},
    {"a call of the examples that names the parameter by a prefix",
     {{"R/a.R", "#' @examples\n#' brackify(\"a\", [[quo]] = TRUE)\n" + kBrackify}},
     "wrap",
     {},
     "",
     "`quo` names `quote` by a partial match of its name, and would name no parameter (an unused "
     "argument) after the rename (in the examples)"},
    {"the function handed on as a value",
     {{"R/a.R", kBrackify},
      {"R/b.R", "use <- function(xs) lapply(xs, [[brackify]], quote = TRUE)\n"}},
     "wrap",
     {},
     "",
     "`brackify` is handed on here as a value",
     true},
    {"a `do.call` with a list it does not write out",
     {{"R/a.R", kBrackify}, {"R/b.R", "use <- function(args) do.call(brackify, [[args]])\n"}},
     "wrap",
     {},
     "",
     "not a `list(...)` written out",
     true},
    {"an S3 method, reached by dispatch",
     {{"R/a.R", "[[print.brackets]] <- function(x, ^quote = FALSE, ...) invisible(x)\n"}},
     "wrap",
     {},
     "",
     "`print.brackets` may be a method of the S3 generic `print`",
     true},
    {"an S3 generic, whose methods keep the name",
     {{"R/a.R", "describe <- [[function(^x, ...) UseMethod(\"describe\")]]\n"}},
     "object",
     {},
     "",
     "`describe` hands its calls on to methods (`UseMethod`)",
     true},
    {"a function that reads its own call",
     {{"R/a.R", "fit <- [[function(^data) match.call()]]\n"}},
     "frame",
     {},
     "",
     "the body of `fit` reads its own call or formals (`match.call`)",
     true},
    {"another parameter with the new name",
     {{"R/a.R", "fmt <- function(x, ^quote = FALSE, [[value]] = 1) x\n"}},
     "value",
     {},
     "",
     "`value` is already bound here"},
    {"a function handed to a call that may pass the name on",
     {{"R/a.R", "both <- function() Map(function(^a, b) a + b, [[a]] = 1:2, b = 3:4)\n"}},
     "first",
     {},
     "",
     "`Map` may pass its argument `a` on to the function it is given by name",
     true},
    {"the function's name bound to something else too",
     {{"R/a.R", "brackify <- function(x, ^quote = FALSE) x\n[[brackify]] <- identity\n"}},
     "wrap",
     {},
     "",
     "`brackify` is bound here too",
     true},
    {"a function bound to no name",
     {{"R/a.R", "make <- function() [[function(^x) x]]\n"}},
     "y",
     {},
     "",
     "this function is not bound to a name",
     true},
};

TEST(RenameParameter, CallsNamingTheParameterAreEditedOrTheRenameIsRefusedNamingTheCall) {
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> oracle;
  for (const ParameterCase &c : kParameterCases) {
    SCOPED_TRACE(c.what);
    Texts texts;
    std::string from;
    std::uint32_t cursor = 0;
    std::string refused_in;
    std::optional<TextSpan> refused_at;
    for (const auto &[relative, marked] : c.files) {
      const Annotations code(marked);
      if (!code.points().empty()) {
        from = relative;
        cursor = code.point();
      }
      if (!code.ranges().empty()) {
        refused_in = relative;
        refused_at = span(code);
      }
      texts[relative] = code.code();
    }
    ASSERT_FALSE(from.empty()) << "no cursor";
    Package p(texts);
    const RenameAnswer answer = document_rename(
        p.w.db, OpenText{p.w.path(from), SharedText(texts.at(from))}, cursor, c.new_name);
    if (std::string_view(c.reason).empty()) {
      ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer))
          << (std::holds_alternative<RenameRefusal>(answer) ? std::get<RenameRefusal>(answer).reason
                                                            : "nothing");
      const Texts renamed =
          apply(p.w, texts, from, std::get<RenameEdits>(answer), c.new_name).texts;
      EXPECT_EQ(renamed, c.renamed);
      std::string before;
      std::string after;
      for (const auto &[relative, text] : texts) {
        before += text;
        after += renamed.count(relative) != 0 ? renamed.at(relative) : text;
      }
      if (!std::string_view(c.check).empty()) {
        oracle.emplace_back(c.what, before, after, c.check);
      }
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    const RenameRefusal &refusal = std::get<RenameRefusal>(answer);
    EXPECT_NE(refusal.reason.find(c.reason), std::string::npos) << refusal.reason;
    const PrepareRenameAnswer prepared =
        prepare_rename(p.w.db, OpenText{p.w.path(from), SharedText(texts.at(from))}, cursor);
    if (c.whatever_name) {
      EXPECT_EQ(std::get_if<RenameRefusal>(&prepared) != nullptr
                    ? std::optional(std::get<RenameRefusal>(prepared))
                    : std::nullopt,
                refusal);
    } else {
      EXPECT_TRUE(std::holds_alternative<PreparedRename>(prepared));
    }
    ASSERT_TRUE(refused_at) << "no refusal mark";
    const std::string where =
        refusal.file ? relative_of(p.w, texts, *refusal.file) : std::string(from);
    EXPECT_EQ(where, refused_in) << refusal.reason;
    EXPECT_EQ(refusal.span, *refused_at) << refusal.reason;
  }
  if (test::find_on_path("Rscript") == std::nullopt) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  EXPECT_EQ(r_disagreements(oracle), std::vector<std::string>{});
}

// The model lets no read inside an assignment reach the binding it makes,
// but a function's body runs later, when the name is bound: the call of
// itself is a call of the renamed function.
TEST(Rename, ARecursiveFunctionsCallOfItselfIsRenamed) {
  const Annotations text(
      "$0^total <- function(n) if (n == 0) 0 else $1^total(n - 1)\nx <- $2^total(3)\n");
  for (const char *cursor : {"0", "1", "2"}) {
    SCOPED_TRACE(cursor);
    Package p({{"R/a.R", text.code()}});
    const RenameAnswer answer = p.rename("R/a.R", text.point(cursor), "sum_to");
    ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
    EXPECT_EQ(
        apply(p.w, p.texts, "R/a.R", std::get<RenameEdits>(answer), "sum_to").texts.at("R/a.R"),
        "sum_to <- function(n) if (n == 0) 0 else sum_to(n - 1)\nx <- sum_to(3)\n");
  }
}

// Renames that go ahead where a near case is refused: each text renamed as
// it must read after, and R runs both texts to the same value.
TEST(Rename, ARenameThatGoesAheadIsExactAndRunsTheSame) {
  const struct {
    const char *what;
    const char *text; // `^` marks the cursor
    const char *renamed;
    const char *check;
  } cases[] = {
      // A read inside the assignment that binds its name in the same scope
      // runs before the binding: it reads another variable (or, called, a
      // function), and a rename of the new binding leaves it.
      {"R's function called in the value of a variable named like it",
       "f <- function(x) {\n  ^max <- max(x)\n  x / max\n}\n",
       "f <- function(x) {\n  top <- max(x)\n  x / top\n}\n", "f(c(1, 4))"},
      {"the outer variable read by the assignment that makes a local one",
       "n <- 1\nf <- function() {\n  ^n <- n + 1\n  n * 10\n}\n",
       "n <- 1\nf <- function() {\n  top <- n + 1\n  top * 10\n}\n", "f()"},
      // A call that passed over the parameter would find no function of
      // either name further out: it fails alike before and after.
      {"a parameter called as a function, no function of its name further out",
       "apply_it <- function(x, ^FUN) FUN(x)\ny <- apply_it(4, sqrt)\n",
       "apply_it <- function(x, top) top(x)\ny <- apply_it(4, sqrt)\n", "y"},
      // `as` and `is` dispatch on S4 classes only: a function named after
      // them is no S3 method.
      {"a function named after `as`", "^as.yaml <- function(x) x + 1\ny <- as.yaml(1)\n",
       "top <- function(x) x + 1\ny <- top(1)\n", "y"},
      {"a function named after `is`",
       "^is.unique <- function(x) !anyDuplicated(x)\n"
       "y <- is.unique(c(1, 1))\n",
       "top <- function(x) !anyDuplicated(x)\ny <- top(c(1, 1))\n", "y"},
  };
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> oracle;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Annotations code(c.text);
    Package p({{"R/a.R", code.code()}});
    const RenameAnswer answer = p.rename("R/a.R", code.point(), "top");
    ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer))
        << (std::holds_alternative<RenameRefusal>(answer) ? std::get<RenameRefusal>(answer).reason
                                                          : "nothing");
    const std::string renamed =
        apply(p.w, p.texts, "R/a.R", std::get<RenameEdits>(answer), "top").texts.at("R/a.R");
    EXPECT_EQ(renamed, c.renamed);
    oracle.emplace_back(c.what, code.code(), renamed, c.check);
  }
  if (test::find_on_path("Rscript") == std::nullopt) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  EXPECT_EQ(r_disagreements(oracle), std::vector<std::string>{});
}

TEST(Rename, NamesReadInsideStringsAreEditedAtTheirPlace) {
  const Annotations text("f <- function() {\n  ^x <- 1\n  glue(\"x is {x}, {y$x}\")\n"
                         "  get(\"x\")\n  exists('x')\n}\n");
  Package p({{"R/a.R", text.code()}});
  const RenameAnswer answer = p.rename("R/a.R", text.point(), "n");
  ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
  EXPECT_EQ(apply(p.w, p.texts, "R/a.R", std::get<RenameEdits>(answer), "n").texts.at("R/a.R"),
            "f <- function() {\n  n <- 1\n  glue(\"x is {n}, {y$x}\")\n  get(\"n\")\n"
            "  exists('n')\n}\n");
}

TEST(Rename, ReadsThatWouldChangeMeaningOrCannotBeEditedAreRefused) {
  const struct {
    const char *what;
    const char *text; // `^` marks the cursor
    const char *new_name;
    const char *refused_at; // the text the refusal points at
    /// The refusal holds for every new name: prepareRename gives it already.
    bool whatever_name = false;
    /// The package's NAMESPACE, when it has one.
    const char *namespace_text = "";
  } cases[] = {
      {"a read would see an inner binding of the new name",
       "f <- function(^a) {\n  g <- function() {\n    b <- 1\n    a + b\n  }\n}\n", "b", "b"},
      {"a free read of the new name would see the renamed binding",
       "y <- 1\nf <- function(^x) {\n  x + y\n}\n", "y", "y"},
      {"the scope binds the new name already", "f <- function() {\n  ^a <- 1\n  b <- 2\n  a\n}\n",
       "b", "b"},
      {"a template whose name cannot be placed",
       "f <- function() {\n  ^x <- 1\n  glue(\"{x}\\n\")\n}\n", "n", "\"{x}\\n\""},
      // A call looks its name up among functions only: `c(x, c)` calls R's
      // `c` past the local `c <- 2`, and past a parameter unless it holds a
      // function.
      {"a call that would pass over a variable holding no function",
       "f <- function(x) {\n  ^c <- 2\n  x + c(x, 1)\n}\n", "k", "c", true},
      {"a parameter called as a function", "f <- function(^c) c(1, c)\n", "k", "c", true},
      {"a parameter the next method receives by its name",
       "`[.money` <- function(x, ^i) {\n  out <- NextMethod()\n  out\n}\n", "j", "NextMethod()"},
      {"an S3 method, which dispatch finds by its name",
       "^format.money <- function(x, ...) \"money\"\nshow <- function(x) format(x)\n", "fmt",
       "format.money", true},
      // `<<-` in `g` assigns the `total` of `run`: `tally`, right around
      // `g`, binds none.
      {"a `<<-` that assigns the variable two functions out",
       "run <- function() {\n  ^total <- 0\n  tally <- function() {\n"
       "    g <- function() total <<- total + 1\n    g()\n  }\n  tally()\n  total\n}\n",
       "sum", "total", true},
      // The two spellings of one name, which the model keeps apart.
      {"a name also written with backquotes",
       "^helper <- function(x) x\nf <- function() `helper`(1)\n", "aid", "helper", true},
      {"a backquoted name also written without them",
       "^`helper` <- function(x) x\nf <- function() helper(1)\n", "aid", "`helper`", true},
      // The model records the reads of quoted code but not its bindings.
      {"an assignment in quoted code among edited reads",
       "mk <- function(styles) {\n  eval(substitute(function() {\n    for (st in styles) {\n"
       "      st <- g(st)\n      ^st$open\n    }\n  }))\n}\n",
       "s", "st", true},
      // The read runs as the file loads, before the definition below it.
      {"a top-level read above the definition",
       "env <- environment(helper)\n^helper <- function(x) x\n", "aid", "helper", true},
      // Their calls spell the function's name by its form, which no
      // syntactic new name keeps.
      {"an operator", "^`%+%` <- function(a, b) paste(a, b)\nf <- function() \"a\" %+% \"b\"\n",
       "plus", "`%+%`", true},
      {"a replacement function",
       "^`second<-` <- function(x, value) {\n  x[2] <- value\n  x\n}\n"
       "f <- function(x) {\n  second(x) <- 0\n  x\n}\n",
       "set_second", "`second<-`", true},
      {"an operator's S3 method, backquoted",
       "^`[.money` <- function(x, i) x\nfirst <- function(x) x[1]\n", "pick", "`[.money`", true},
      {"a method of another package's generic that the NAMESPACE registers",
       "^tidy.money <- function(x, ...) x\n", "tidy_money", "tidy.money", true,
       "S3method(generics::tidy, money)\n"},
      {"a new name that would make the function an S3 method",
       "^fmt <- function(x, ...) \"money\"\nshow <- function(x) fmt(x)\n", "format.money", "fmt"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Annotations code(c.text);
    Package p({{"R/a.R", code.code()}}, c.namespace_text);
    const RenameAnswer answer = p.rename("R/a.R", code.point(), c.new_name);
    ASSERT_TRUE(std::holds_alternative<RenameRefusal>(answer));
    const RenameRefusal &refusal = std::get<RenameRefusal>(answer);
    EXPECT_FALSE(refusal.file);
    EXPECT_EQ(code.code().substr(refusal.span.start, refusal.span.length()), c.refused_at)
        << refusal.reason;
    EXPECT_FALSE(refusal.reason.empty());
    if (c.whatever_name) {
      const PrepareRenameAnswer prepared = prepare_rename(
          p.w.db, OpenText{p.w.path("R/a.R"), SharedText(code.code())}, code.point());
      ASSERT_TRUE(std::holds_alternative<RenameRefusal>(prepared));
      EXPECT_EQ(std::get<RenameRefusal>(prepared), refusal);
    }
  }
}

// A generated NAMESPACE is edited too: R refuses to load a package whose
// NAMESPACE exports a name it does not define, until roxygen runs again.
TEST(Rename, ANamespaceExportFollowsTheFunction) {
  for (const bool generated : {false, true}) {
    SCOPED_TRACE(generated ? "generated" : "hand-written");
    const Annotations namespace_text(
        std::string(generated ? "# Generated by roxygen2: do not edit by hand\n\n" : "") +
        "export([[helper]])\nexport(\"run\", other)\n");
    Package p(kHelperPackage, namespace_text.code());
    const RenameAnswer answer = p.rename("R/b.R", kHelperB.point("helper"), "twice");
    ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
    const RenameEdits &edits = std::get<RenameEdits>(answer);
    ASSERT_EQ(edits.other_files.size(), 1U);
    EXPECT_EQ(edits.other_files[0].path, p.w.path("NAMESPACE"));
    EXPECT_EQ(edits.other_files[0].spans, (std::vector<TextSpan>{span(namespace_text)}));
  }
  const Annotations namespace_text("export(helper)\nexport(\"[[run]]\", other)\n");
  Package p(kHelperPackage, namespace_text.code());
  const RenameAnswer answer = p.rename("R/b.R", kHelperB.point("run"), "go");
  ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
  ASSERT_EQ(std::get<RenameEdits>(answer).other_files.size(), 1U);
  EXPECT_EQ(std::get<RenameEdits>(answer).other_files[0].spans,
            (std::vector<TextSpan>{span(namespace_text)}));
}

TEST(Rename, AnUntitledBufferIsRenamedInItsText) {
  const Annotations text("print([[^x]])\n[[x]] <- 1\nf <- function() {\n  x <- [[x]] + 1\n}\n");
  testing::LooseText loose(text.code());
  const RenameAnswer answer = document_rename(loose.db, loose.document, text.point(), "y");
  ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
  std::vector<TextSpan> spans;
  for (const RenameEdit &edit : std::get<RenameEdits>(answer).edits) {
    EXPECT_FALSE(edit.file);
    spans.push_back(edit.span);
  }
  std::sort(spans.begin(), spans.end(), [](TextSpan a, TextSpan b) { return a.start < b.start; });
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  // The read under the cursor, the binding, and the right-hand read inside
  // the function, which still reads the top-level `x`.
  EXPECT_EQ(spans, testing::spans(text));
}

// The fixture packages of the property below.
const std::vector<Texts> kFixturePackages{
    kHelperPackage,
    {
        {"R/model.R", "fit_model <- function(data, weights = NULL, ...) {\n"
                      "  n <- nrow(data)\n"
                      "  if (is.null(weights)) weights <- rep(1, n)\n"
                      "  total <- 0\n"
                      "  for (i in seq_len(n)) {\n"
                      "    total <- total + weights[i]\n"
                      "  }\n"
                      "  scale_by(total, by = n)\n"
                      "}\n"},
        {"R/util.R", "scale_by <- function(value, by, ...) {\n"
                     "  helper <- function(v) v / by\n"
                     "  helper(value)\n"
                     "}\n"
                     "default_size <- 10\n"},
        {"R/use.R", "summarise_all <- function(items) {\n"
                    "  out <- lapply(items, function(item) fit_model(item))\n"
                    "  size <- default_size\n"
                    "  out[seq_len(size)]\n"
                    "}\n"},
    },
};

// The `undefined-symbol` findings of each file of a package with `texts`.
std::map<std::string, std::size_t> undefined_symbols(const Texts &texts) {
  Package p(texts);
  p.w.db.set_library_data(std::make_shared<const rindex::InstalledIndex>());
  config::LintConfig lint;
  lint.select = std::vector<std::string>{"undefined-symbol"};
  const linter::RuleSet rules = linter::RuleSet::from_config(lint);
  const rindex::InstalledPackageProvider provider(std::make_shared<const rindex::InstalledIndex>(),
                                                  nullptr);
  std::map<std::string, std::size_t> found;
  for (const auto &[relative, text] : texts) {
    found[relative] = lint_file(p.w.db, p.w[relative], p.w.path(relative), rules, provider).count;
  }
  return found;
}

// Every binding of every fixture file, renamed from its definition site:
// the renamed texts parse, each read the rename edited still reaches the
// (renamed) binding it reached, no file reads a new free name, and the
// lint finds no new undefined symbol.
TEST(RenameProperty, EveryBindingOfTheFixturePackagesRenamesCleanly) {
  constexpr std::string_view kNewName = "renamed_zz";
  // The lint sees an undefined name where one is.
  ASSERT_EQ(undefined_symbols({{"R/a.R", "f <- function() not_defined_zz()\n"}}).at("R/a.R"), 1U);
  for (const Texts &files : kFixturePackages) {
    Package p(files);
    const std::map<std::string, std::size_t> undefined_before = undefined_symbols(files);
    for (const auto &[relative, text] : files) {
      const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
      const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
      for (const semantic::Binding &binding : model.bindings()) {
        const std::string name(model.name(binding.name));
        if (is_dots_name(name)) {
          continue;
        }
        SCOPED_TRACE(relative + ": " + name + " at " + std::to_string(binding.range.start));
        const RenameAnswer answer = document_rename(
            p.w.db, OpenText{p.w.path(relative), SharedText(text)}, binding.range.start, kNewName);
        ASSERT_TRUE(std::holds_alternative<RenameEdits>(answer));
        const Applied applied =
            apply(p.w, p.texts, relative, std::get<RenameEdits>(answer), kNewName);
        EXPECT_EQ(undefined_symbols(applied.texts), undefined_before);
        for (const auto &[file, edited] : applied.texts) {
          SCOPED_TRACE(file);
          const cst::ParseResult before =
              parser::core::parse(p.texts.at(file), parser::core::ParseOptions{});
          const cst::ParseResult after = parser::core::parse(edited, parser::core::ParseOptions{});
          ASSERT_TRUE(after.ok()) << edited;
          const semantic::SemanticModel old_model = semantic::build_semantic_model(before.root());
          const semantic::SemanticModel new_model = semantic::build_semantic_model(after.root());
          // No new free name: the free reads are those of before, the old
          // name read as the new one where the rename edited it.
          std::multiset<std::string> old_free;
          for (const std::string_view free : semantic::free_read_names(old_model)) {
            old_free.insert(std::string(free));
          }
          std::multiset<std::string> new_free;
          for (const std::string_view free : semantic::free_read_names(new_model)) {
            new_free.insert(free == kNewName ? name : std::string(free));
          }
          EXPECT_EQ(new_free, old_free) << edited;
          // Each edited read resolves to the binding at the moved place of
          // the one it resolved to before.
          for (const TextSpan span :
               applied.spans.count(file) != 0 ? applied.spans.at(file) : std::vector<TextSpan>{}) {
            const auto old_read =
                semantic::resolve_identifier_at(before.root(), old_model, span.start);
            if (!old_read) {
              continue; // a string or a roxygen tag
            }
            const auto new_read = semantic::resolve_identifier_at(
                after.root(), new_model, moved(applied, file, span.start, kNewName.size()));
            ASSERT_TRUE(new_read) << edited;
            EXPECT_EQ(new_model.bindings()[new_read->binding].range.start,
                      moved(applied, file, old_model.bindings()[old_read->binding].range.start,
                            kNewName.size()))
                << edited;
          }
        }
      }
    }
  }
}

} // namespace
} // namespace orvex::ide
