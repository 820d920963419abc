// NAMESPACE files: accepted directives, the two directive diagnostics and
// their overlap rule, flattening through assignments, `if` and braces, and
// the real files of the installed R packages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/namespace.hpp"
#include "tests/parser/parser_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::ns {
namespace {

// Reduces a parse to its messages, so an empty vector means that the file was accepted. The
// strings do not depend on the parse result, which is gone when this returns.
std::vector<std::string> messages_of(std::string_view text) {
  return parser::testing::messages(parse_namespace(text));
}

// Legend: a NAMESPACE text and its diagnostics as "message@start..end".
struct NamespaceCase {
  // Offsets in the expected messages count bytes from the start of this text, and the end is not
  // included.
  std::string text;
  std::vector<std::string> messages;
};

TEST(NamespaceParse, DirectivesAndDiagnostics) {
  // An unsupported directive is marked at its name only, as 0..9 for `exportfoo(x)`; anything that
  // is not a directive is marked as a whole. Both statements in `x <- { 1; 2 }` would get the span
  // 0..13, and one message remains. After `x <- ` with no right-hand side only the syntax error is
  // reported, while the earlier `zzz` keeps its message.
  const NamespaceCase cases[] = {
      {"export(a, b)\nimportFrom(pkg, f)\nS3method(print, foo)\n"
       "useDynLib(pkg, .registration = TRUE)\n",
       {}},
      {"exportfoo(x)", {"unsupported NAMESPACE directive@0..9"}},
      {"'export'(x)", {}},
      {"EXPORT(x)", {"unsupported NAMESPACE directive@0..6"}},
      {"importClassFrom(p, A)\nexportClass(A)\nexportClasses(B)\nexportMethods(m)\n"
       "exportPattern('^a')\nexportClassPattern('^B')\nimport(p)\nimportClassesFrom(p, C)\n"
       "importMethodsFrom(p, m)\n",
       {}},
      {"x <- 1", {"expected a NAMESPACE directive@0..6"}},
      {"x <- export(f)", {}},
      {"x = export(f)", {}},
      {"export(f) -> x", {"expected a NAMESPACE directive@0..14"}},
      {"if (cond) { S3method(a, b) } else export(c)", {}},
      {"if (cond) 1 else export(c)", {"expected a NAMESPACE directive@10..11"}},
      // A literal condition: R reads only the branch it selects.
      {"if(FALSE) { stopifnot(require(codetoolsBioC)); findExternalDeps(\"robustbase\") }", {}},
      {"if (F) zzz(a) else export(b)", {}},
      {"if (0) zzz(a)", {}},
      {"if (0L) zzz(a)", {}},
      {"if (TRUE) export(a) else zzz(b)", {}},
      {"if (T) export(a) else 42", {}},
      {"if (FALSE) zzz(a) else zzz(b)", {"unsupported NAMESPACE directive@23..26"}},
      {"if (TRUE) zzz(a) else export(b)", {"unsupported NAMESPACE directive@10..13"}},
      {"if (1) export(a) else zzz(b)", {}},
      {"if (!TRUE) zzz(a)", {"unsupported NAMESPACE directive@11..14"}},
      {"if ((FALSE)) zzz(a)", {"unsupported NAMESPACE directive@13..16"}},
      {"if (FALSE || x) zzz(a)", {"unsupported NAMESPACE directive@16..19"}},
      {"{ export(a); 42 }", {"expected a NAMESPACE directive@13..15"}},
      {"x <- { 1; 2 }", {"expected a NAMESPACE directive@0..13"}},
      {"#' roxygen line\nexport(a) # note\n\n;export(b)\n", {}},
      {"pkg::f(x)", {"expected a NAMESPACE directive@0..9"}},
      {"42", {"expected a NAMESPACE directive@0..2"}},
      {"export(a)\n)", {"unexpected ')'@10..11"}},
      {"export(a) export(b)", {"expected a newline or ';' between statements@10..16"}},
      {"zzz(a)\nx <- ",
       {"unsupported NAMESPACE directive@0..3", "expected assignment right-hand side@9..11"}},
  };
  // The text is added to the failure message because the cases have no names.
  for (const NamespaceCase &c : cases) {
    EXPECT_EQ(messages_of(c.text), c.messages) << c.text;
  }
}

TEST(NamespaceParse, DirectiveKindsByName) {
  // Names are matched exactly and with regard to case: `S3method` is known, `s3method` is not.
  // Unknown names and the empty one give None and no error.
  EXPECT_EQ(directive_kind("export"), NamespaceDirectiveKind::Export);
  EXPECT_EQ(directive_kind("S3method"), NamespaceDirectiveKind::S3Method);
  EXPECT_EQ(directive_kind("useDynLib"), NamespaceDirectiveKind::UseDynLib);
  EXPECT_EQ(directive_kind("importMethodsFrom"), NamespaceDirectiveKind::ImportMethodsFrom);
  EXPECT_EQ(directive_kind("s3method"), NamespaceDirectiveKind::None);
  EXPECT_EQ(directive_kind(""), NamespaceDirectiveKind::None);
}

TEST(NamespaceStatements, FlattenKeepsTextOrderAndSpans) {
  // Covers an assignment, a plain branch and a branch in braces in one text, as these differ in
  // the span that their statements receive.
  const cst::ParseResult result =
      parse_namespace("a <- { export(x); 1 }\nif (c) export(y) else { `bad` }\n");
  std::vector<std::string> got;
  for (const NamespaceStatement &statement : directive_statements(result.root())) {
    // Writes the kind as its number, so changing the order of the enumeration changes the expected
    // strings: 2 stands at the export calls, 1 at the literal and the backquoted name.
    got.push_back(std::to_string(static_cast<int>(statement.kind)) + ":" +
                  std::string(statement.element.text()) + "@" +
                  std::to_string(statement.span.start) + ".." + std::to_string(statement.span.end));
  }
  // Both statements inside the assignment carry the span of the whole assignment, 0..21, whereas
  // those under `if` and `else` carry their own, even inside braces: `bad` is at 46..51.
  EXPECT_EQ(got, (std::vector<std::string>{"2:export(x)@0..21", "1:1@0..21", "2:export(y)@29..38",
                                           "1:`bad`@46..51"}));
}

// The branch a literal condition leaves out states no export either.
TEST(NamespaceStatements, ABranchRNeverReadsStatesNothing) {
  const cst::ParseResult result =
      parse_namespace("if (FALSE) export(never) else export(taken)\nif (TRUE) export(also) else "
                      "export(skipped)\nif (x) export(both1) else export(both2)\n");
  std::vector<std::string> got;
  // No conditions are passed, so the literals TRUE and FALSE are decided by themselves. The test
  // on `x` cannot be, and both of its branches are listed in text order.
  for (const NamespaceStatement &statement : directive_statements(result.root())) {
    got.emplace_back(statement.element.text());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"export(taken)", "export(also)", "export(both1)",
                                           "export(both2)"}));
}

// The statements `if (CONDITION) export(yes) else export(no)` gives under
// `conditions`.
std::vector<std::string> branch_taken(std::string_view condition,
                                      const NamespaceConditions &conditions) {
  // The two branches differ only in the name exported, so the result tells the decision: one entry
  // for a branch taken, two for a condition left open.
  const cst::ParseResult result =
      parse_namespace("if (" + std::string(condition) + ") export(yes) else export(no)\n");
  std::vector<std::string> got;
  for (const NamespaceStatement &statement : directive_statements(result.root(), conditions)) {
    // Copies the text into a string of its own, because the parse result ends with this function
    // and the caller keeps the list.
    got.emplace_back(statement.element.text());
  }
  return got;
}

// A test of the platform is decided only when the platform is given; any
// other condition gives both branches.
TEST(NamespaceStatements, APlatformTestTakesTheBranchOfThePlatformGiven) {
  struct Case {
    const char *condition;
    // Expected when the platform is given as "unix". What is expected without a platform needs no
    // field, as it is both branches in all rows.
    std::vector<std::string> on_unix;
  };
  // The comparison may stand either way round, use either quote and have blanks within the call.
  // The last two rows stay open even though the platform is given: one asks for a different
  // property, the other compares with a variable.
  const Case cases[] = {
      {".Platform$OS.type == \"windows\"", {"export(no)"}},
      {".Platform$OS.type == 'unix'", {"export(yes)"}},
      {"\"windows\" != .Platform$OS.type", {"export(yes)"}},
      {"tools:::.OStype() == \"windows\"", {"export(no)"}},
      {"tools ::: .OStype( ) == \"unix\"", {"export(yes)"}},
      {"R.version$os == \"linux-gnu\"", {"export(yes)", "export(no)"}},
      {".Platform$OS.type == x", {"export(yes)", "export(no)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.condition);
    EXPECT_EQ(branch_taken(c.condition,
                           NamespaceConditions{.os_type = "unix", .r_version = std::nullopt}),
              c.on_unix);
    // The same condition with nothing given must leave both branches, which shows that the
    // decision above came from the platform passed in and not from the machine running the test.
    EXPECT_EQ(branch_taken(c.condition, {}),
              (std::vector<std::string>{"export(yes)", "export(no)"}));
  }
}

// A test of R's version is decided when the version is given, as R
// compares versions, number by number.
TEST(NamespaceStatements, AnRVersionTestTakesTheBranchOfTheVersionGiven) {
  struct Case {
    const char *condition;
    std::vector<std::string> on_4_2_2;
  };
  // Parts are compared as numbers: "4.10" is later than 4.2.2 because 10 exceeds 2, where a
  // comparison of text would say the opposite. With equal leading parts the longer version is
  // later, so 4.2.2 > "4.2" holds. "devel" is no version and leaves the test open, as does the
  // variable `v`.
  const Case cases[] = {
      {"getRversion() >= \"4.0.0\"", {"export(yes)"}},
      {"getRversion() < '4.0.0'", {"export(no)"}},
      {"getRversion() >= \"4.10\"", {"export(no)"}},
      {"getRversion() > \"4.2\"", {"export(yes)"}},
      {"getRversion() == \"4.2.2\"", {"export(yes)"}},
      {"getRversion() != \"4.2.2\"", {"export(no)"}},
      {"\"3.6.0\" <= getRversion()", {"export(yes)"}},
      {"getRversion() >= package_version(\"4.3.0\")", {"export(no)"}},
      {"getRversion() >= \"devel\"", {"export(yes)", "export(no)"}},
      {"getRversion() >= v", {"export(yes)", "export(no)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.condition);
    // Only the version is given here and only the platform in the test before, so neither kind of
    // test can rely on the other value.
    EXPECT_EQ(branch_taken(c.condition,
                           NamespaceConditions{.os_type = std::nullopt, .r_version = "4.2.2"}),
              c.on_4_2_2);
    EXPECT_EQ(branch_taken(c.condition, {}),
              (std::vector<std::string>{"export(yes)", "export(no)"}));
  }
}

// -------------------------------------------------------- installed packages

std::string run_command(const std::string &command) {
  // Returns what the command writes to standard output. A pipe that cannot be opened gives the
  // same empty string as a silent command, so callers have to check that they received something.
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // A read may fill only part of the buffer and adds no terminator, so exactly `n` bytes are
  // appended. Zero ends the loop, at the end of the output or on a read error.
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    out.append(buffer.data(), n);
  }
  // Waits for the command to end. Its exit status is dropped, so a failed command shows only
  // through empty or shortened output.
  pclose(pipe);
  return out;
}

// Asks the shell to look the program up without running it; the status is 0 only when it is found.
bool has_rscript() { return std::system("command -v Rscript > /dev/null 2>&1") == 0; }

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // Empty lines are dropped, and a last line without a line break still counts.
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened gives an empty string, which then parses as a NAMESPACE without
  // statements.
  out << in.rdbuf();
  return out.str();
}

// The names the file's `export(...)` calls state, as a reader of exports
// would take them.
std::set<std::string> stated_exports(const cst::ParseResult &result,
                                     const NamespaceConditions &conditions = {}) {
  // A set, because R's list is compared by content: order and repeated names do not matter.
  std::set<std::string> names;
  for (const NamespaceStatement &statement : directive_statements(result.root(), conditions)) {
    if (statement.kind != NamespaceStatementKind::DirectiveCall) {
      continue;
    }
    // The result of the cast is dereferenced directly, which relies on the kind test above having
    // let only calls through.
    const ast::CallExpr call = *ast::CallExpr::cast(statement.element.as_node());
    // Leaves out the other directives, among them `exportPattern`, in line with the names R gives
    // before it resolves patterns.
    if (call.plain_callee_name() != "export") {
      continue;
    }
    for (ast::Arg arg : call.args()) {
      const cst::CstToken value = arg.value().as_token();
      // An argument whose value is not a single token, such as a nested call, states no name and
      // is passed over.
      if (value) {
        names.insert(std::string(ast::identifier_text(value)));
      }
    }
  }
  return names;
}

TEST(NamespaceInstalled, EveryInstalledNamespaceParsesCleanly) {
  if (!has_rscript()) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not installed");
  }
  // Counts the files parsed, since the loops below would also pass without finding any.
  std::size_t n_files = 0;
  for (const std::string &library :
       lines_of(run_command("Rscript --vanilla -e 'cat(.libPaths(), sep=\"\\n\")' 2>/dev/null"))) {
    // With an error code, a library directory that cannot be opened gives an empty range instead
    // of an exception, and the loop goes on to the next library.
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(library, error)) {
      const std::filesystem::path file = entry.path() / "NAMESPACE";
      if (!std::filesystem::is_regular_file(file)) {
        continue;
      }
      ++n_files;
      const cst::ParseResult result = parse_namespace(read_file(file));
      // Compared with an empty list rather than tested for being empty, so that a failure prints
      // the diagnostics themselves.
      EXPECT_EQ(parser::testing::messages(result), std::vector<std::string>{}) << file;
    }
  }
  EXPECT_GT(n_files, 0U);
}

TEST(NamespaceInstalled, ExportsMatchWhatRReads) {
  if (!has_rscript()) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not installed");
  }
  // Packages whose NAMESPACE lists its exports one by one; R's own reading
  // of the file gives the names as written, patterns unresolved. `utils`,
  // `grDevices` and `parallel` export some names under a test of the
  // platform, which R decides as this platform's, "unix".
  // One R run for all of them: a line "package<TAB>directory", then one
  // line "package<TAB>name" per export.
  const std::string script =
      "for (p in c(\"jsonlite\", \"rlang\", \"cli\", \"stats\", \"tools\", \"utils\","
      " \"grDevices\", \"parallel\")) {"
      " d <- system.file(package = p); if (nzchar(d)) {"
      " cat(p, \"\\t\", d, \"\\n\", sep = \"\");"
      " for (e in parseNamespaceFile(p, dirname(d))$exports)"
      " cat(p, \"\\t\", e, \"\\n\", sep = \"\") } }";
  // Filled from the first line of each package, whereas `expected` gets the lines after it. The
  // two are told apart by order alone, so the script must print the directory before the exports.
  std::map<std::string, std::filesystem::path> directories;
  std::map<std::string, std::set<std::string>> expected;
  for (const std::string &line :
       lines_of(run_command("Rscript --vanilla -e '" + script + "' 2>/dev/null"))) {
    // Both kinds of line hold a tab, so one without it is output that the script did not intend,
    // and the test stops there.
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string package = line.substr(0, tab);
    // Insertion succeeds only for a package not seen before, whose line gives the directory. On
    // later lines the package is already present, so control falls through and the second field is
    // stored as an export.
    if (directories.emplace(package, line.substr(tab + 1)).second) {
      continue;
    }
    expected[package].insert(line.substr(tab + 1));
  }
  // If R fails, its output is empty and the loop below would check nothing; this turns that into a
  // failure.
  EXPECT_FALSE(directories.empty());
  for (const auto &[package, directory] : directories) {
    const cst::ParseResult result = parse_namespace(read_file(directory / "NAMESPACE"));
    // The platform has to be given, because R has already decided such tests in its own list.
    // Without it both branches would count, and names meant for Windows would be left over on this
    // side.
    EXPECT_EQ(
        stated_exports(result, NamespaceConditions{.os_type = "unix", .r_version = std::nullopt}),
        expected[package])
        << package;
    // Two empty sets are equal, so the comparison above would pass if neither side found an
    // export. Indexing also creates an empty set for a package that printed only its directory.
    EXPECT_FALSE(expected[package].empty()) << package;
  }
}

} // namespace
} // namespace orvex::ns
