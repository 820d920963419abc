// The top-level `source()` calls of a file as edges: which calls count, the
// matching of `file` and `local`, the resolution of the literal against the
// file's directory, the rewritable call sites and the relative path written
// back when a file moves; and the edges of the fixture scripts, cycles and
// unresolved paths included.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/file_io.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/project/source_edges.hpp"

namespace orvex {
// Readable failures; internal, so that other tests may print paths too.
static void PrintTo(const Path &path, std::ostream *out) { *out << '"' << path.str() << '"'; }
} // namespace orvex

namespace orvex::project::source {
// GoogleTest finds this overload through the key's namespace, so a failed comparison shows the
// target and the flag. A key without a target but with the flag set prints as `no target local`.
static void PrintTo(const SourceEdgeKey &key, std::ostream *out) {
  *out << (key.target ? '"' + key.target->str() + '"' : std::string("no target"))
       << (key.local ? " local" : "");
}

namespace {

namespace fs = std::filesystem;

cst::ParseResult parse(std::string_view text) {
  return parser::core::parse(text, parser::core::ParseOptions{});
}

// Parses the text and gives the edges in statement order, repeats included. `base` is the
// directory that relative literals are resolved against; with none they stay as written.
std::vector<SourceEdgeKey> edges_of(std::string_view text, const std::optional<Path> &base) {
  const cst::ParseResult parsed = parse(text);
  return collect_source_edges(parsed.root(), base);
}

// Builds an expected key. `std::nullopt` as target stands for a call that counts but whose file
// cannot be told from the text, which is not the same as no edge.
SourceEdgeKey edge(std::optional<Path> target, bool local = false) {
  return SourceEdgeKey{.target = std::move(target), .local = local};
}

// A call counts only when it is itself a top-level statement: assigned, wrapped in another call,
// or inside braces, `if` or a function, it gives nothing. What it is given as file then decides
// only whether its edge has a target.
TEST(SourceEdgesTest, EachTopLevelSourceCallGivesOneEdge) {
  // The base is the directory of the sourcing file, not the file. `../tests/a.R` therefore gives
  // `/p/tests/a.R`, and surplus `..` components stop at the root: `../../../../a.R` gives `/a.R`.
  const std::optional<Path> base = Path("/p/R");
  // Legend: file text, the edges expected with base /p/R.
  const struct {
    const char *text;
    // An empty list means the call is not counted, one edge without a target that it is counted
    // but unresolved. Of `file =` and an unnamed argument the first wins, while of two `local`
    // arguments the last does. `fi =` is not taken as a short form of `file`, and an empty or
    // computed first argument still fills the place, so the literal after it is not used.
    std::vector<SourceEdgeKey> expected;
  } cases[] = {
      {"source('helpers.R')\n", {edge(Path("/p/R/helpers.R"))}},
      {"source(\"helpers.R\")", {edge(Path("/p/R/helpers.R"))}},
      {"source(file = 'lib/a.R', local = TRUE)", {edge(Path("/p/R/lib/a.R"), true)}},
      {"source(file = 'lib/a.R', local = T)", {edge(Path("/p/R/lib/a.R"), true)}},
      {"source('a.R', local = FALSE)", {edge(Path("/p/R/a.R"))}},
      {"source('a.R', local = 1)", {edge(Path("/p/R/a.R"))}},
      {"source('a.R', local = x)", {edge(Path("/p/R/a.R"))}},
      {"source('a.R', local = )", {edge(Path("/p/R/a.R"))}},
      {"source('a.R', local = TRUE, local = FALSE)", {edge(Path("/p/R/a.R"))}},
      {"source('a.R', local = FALSE, local = TRUE)", {edge(Path("/p/R/a.R"), true)}},
      {"source('a.R', 'local' = TRUE)", {edge(Path("/p/R/a.R"), true)}},
      {"source('a.R', file = 'b.R')", {edge(Path("/p/R/a.R"))}},
      {"source(file = 'b.R', 'a.R')", {edge(Path("/p/R/b.R"))}},
      {"source(local = TRUE, 'a.R')", {edge(Path("/p/R/a.R"), true)}},
      {"source(fi = 'b.R', 'a.R')", {edge(Path("/p/R/a.R"))}},
      {"source(, 'a.R')", {edge(std::nullopt)}},
      {"source(x, 'a.R')", {edge(std::nullopt)}},
      {"source(path)", {edge(std::nullopt)}},
      {"source(file.path('R', 'a.R'))", {edge(std::nullopt)}},
      {"source(paste0(dir, '/a.R'))", {edge(std::nullopt)}},
      {"source()", {edge(std::nullopt)}},
      {"source", {}},
      {"source(r'(a.R)')", {edge(std::nullopt)}},
      {"source(('a.R'))", {edge(std::nullopt)}},
      {"source('/abs/a.R')", {edge(Path("/abs/a.R"))}},
      {"source('./a.R')", {edge(Path("/p/R/a.R"))}},
      {"source('sub//a.R')", {edge(Path("/p/R/sub/a.R"))}},
      {"source('../tests/a.R')", {edge(Path("/p/tests/a.R"))}},
      {"source('../../../../a.R')", {edge(Path("/a.R"))}},
      {"source('')", {edge(Path("/p/R"))}},
      {"x <- source('a.R')", {}},
      {"if (TRUE) source('a.R')", {}},
      {"f <- function() source('a.R')", {}},
      {"suppressMessages(source('a.R'))", {}},
      {"{\n  source('a.R')\n}", {}},
      {"utils::source('a.R')", {edge(Path("/p/R/a.R"))}},
      {"base:::source('a.R')", {edge(Path("/p/R/a.R"))}},
      {"'source'('a.R')", {}},
      {"Source('a.R')", {}},
      {"sys.source('a.R', env)", {}},
      {"source('a.R')\nsource('a.R')\n", {edge(Path("/p/R/a.R")), edge(Path("/p/R/a.R"))}},
      {"source('b.R'); x <- 1; source('c.R', local = TRUE)",
       {edge(Path("/p/R/b.R")), edge(Path("/p/R/c.R"), true)}},
      {"source('a.R' # the helpers\n)", {edge(Path("/p/R/a.R"))}},
      {"source(file = # the helpers\n 'a.R')", {edge(Path("/p/R/a.R"))}},
      {"", {}},
  };
  for (const auto &c : cases) {
    // Whole vectors are compared, so order and repeats matter: two equal calls must give two equal
    // edges.
    EXPECT_EQ(edges_of(c.text, base), c.expected) << c.text;
  }
}

// With no directory to join to, a relative target stays relative and keeps its leading `..`, as in
// `../R/a.R`.
TEST(SourceEdgesTest, WithoutABaseTheLiteralIsTheTarget) {
  // Legend: file text, expected target.
  const struct {
    const char *text;
    std::optional<Path> expected;
  } cases[] = {
      {"source('helpers.R')", Path("helpers.R")},
      {"source('../R/a.R')", Path("../R/a.R")},
      {"source('/abs/a.R')", Path("/abs/a.R")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(edges_of(c.text, std::nullopt), std::vector{edge(c.expected)}) << c.text;
  }
}

// `/p/R//a.R` and `/p/./R/a.R` have the same components, since empty and `.` components do not
// count.
TEST(SourceEdgesTest, KeysCompareTheirTargetsByComponentAndHashAlike) {
  const SourceEdgeKey a = edge(Path("/p/R//a.R"));
  const SourceEdgeKey b = edge(Path("/p/./R/a.R"));
  EXPECT_EQ(a, b);
  // Equal keys must hash alike, or an unordered container could hold both spellings as two
  // entries.
  EXPECT_EQ(std::hash<SourceEdgeKey>()(a), std::hash<SourceEdgeKey>()(b));
  EXPECT_NE(a, edge(Path("/p/R/a.R"), true));
  EXPECT_NE(a, edge(std::nullopt));
  // The flag takes part in the comparison even when neither key has a target.
  EXPECT_NE(edge(std::nullopt), edge(std::nullopt, true));
  EXPECT_EQ(edge(std::nullopt, true), edge(std::nullopt, true));
}

// Looks at a single statement. `sys.source()` gives an edge without a target whatever its
// arguments, even a plain literal, whereas `collect_source_edges` gives no edge for it at all.
TEST(SourceEdgesTest, StatementEdgesAlsoCoverSysSource) {
  const std::optional<Path> base = Path("/p");
  // Legend: one statement, its edge (none: not a source statement).
  const struct {
    const char *text;
    // There are two levels of absence here: no key means the statement sources nothing, while a
    // key without a target means it sources a file that cannot be followed.
    std::optional<SourceEdgeKey> expected;
  } cases[] = {
      {"source('a.R', local = TRUE)", edge(Path("/p/a.R"), true)},
      {"sys.source('a.R', env)", edge(std::nullopt)},
      {"sys.source('a.R', local = TRUE)", edge(std::nullopt)},
      {"base::sys.source('a.R')", edge(std::nullopt)},
      {"x <- source('a.R')", std::nullopt},
      {"'sys.source'('a.R')", std::nullopt},
      {"library(pkg)", std::nullopt},
  };
  for (const auto &c : cases) {
    const cst::ParseResult parsed = parse(c.text);
    // Each text holds one statement, so the root's first child node is the call or assignment
    // under test.
    EXPECT_EQ(statement_source_edge(parsed.root().first_child_node(), base), c.expected) << c.text;
  }
}

// The file argument comes back as a syntax element, not as a path, so a computed one such as
// `file.path('R', 'a.R')` is returned whole and a literal keeps its quotes.
TEST(SourceEdgesTest, CallArgumentsGiveTheFileElementAndTheLocalFlag) {
  // Legend: a call, the text of its file argument ("" for none), local.
  const struct {
    const char *text;
    const char *file;
    bool local;
  } cases[] = {
      {"source(path, local = T)", "path", true},
      {"source(file = file.path('R', 'a.R'))", "file.path('R', 'a.R')", false},
      {"source(\"file\" = 'a.R')", "'a.R'", false},
      {"source()", "", false},
      {"source(file = )", "", false},
      {"source(, 'a.R')", "", false},
  };
  for (const auto &c : cases) {
    const cst::ParseResult parsed = parse(c.text);
    const SourceCallArguments arguments = source_call_arguments(parsed.root().first_child_node());
    // A missing or empty argument gives an element that tests false; its text is asked for only
    // when there is one.
    EXPECT_EQ(arguments.file ? arguments.file.text() : "", c.file) << c.text;
    EXPECT_EQ(arguments.local, c.local) << c.text;
  }
}

// Seven statements give five sites: `source(path)` has no literal to rewrite, and the assigned
// call is not a top-level `source()` statement.
TEST(SourceEdgesTest, CallSitesAreTheLiteralFileArguments) {
  // After C++ unescaping, the server path has two backslashes before `server` and two before
  // `d.R`. The site keeps these bytes as they stand, without decoding R's escapes.
  const std::string text = "source('../a.R')\nsource(\"C:/x/a.R\")\nsource(path)\n"
                           "x <- source('b.R')\nsource(file = '/abs/c.R', local = TRUE)\n"
                           "source('\\\\server\\\\d.R')\nsource('')\n";
  const cst::ParseResult parsed = parse(text);
  const std::vector<SourceCallSite> sites = source_call_sites(parsed.root(), Path("/p/R"));
  // Gives the span of a token's first occurrence, end exclusive. The tokens include their quotes,
  // so `'../a.R'` starts after the seven bytes of `source(` and spans 7 to 15.
  const auto span_of = [&text](std::string_view token) {
    const auto start = static_cast<std::uint32_t>(text.find(token));
    return TextSpan{start, start + static_cast<std::uint32_t>(token.size())};
  };
  // A drive letter or a leading backslash makes a literal absolute just as a leading slash does.
  // The empty literal counts as relative and resolves to the base directory itself.
  const std::vector<SourceCallSite> expected = {
      {Path("/p/a.R"), "../a.R", span_of("'../a.R'"), true, '\''},
      {Path("C:/x/a.R"), "C:/x/a.R", span_of("\"C:/x/a.R\""), false, '"'},
      {Path("/abs/c.R"), "/abs/c.R", span_of("'/abs/c.R'"), false, '\''},
      {Path("\\\\server\\\\d.R"), "\\\\server\\\\d.R", span_of("'\\\\server\\\\d.R'"), false, '\''},
      {Path("/p/R"), "", span_of("''"), true, '\''},
  };
  EXPECT_EQ(sites, expected);
  // The span must cover exactly the quote, the raw literal and the quote again, so that replacing
  // it with a newly written token leaves the rest of the call intact.
  for (const SourceCallSite &site : sites) {
    EXPECT_EQ(text.substr(site.span.start, site.span.length()),
              std::string(1, site.quote) + site.literal + site.quote);
  }
  // Without a base every literal is its own target.
  const std::vector<SourceCallSite> bare = source_call_sites(parsed.root(), std::nullopt);
  // Stops the test on a wrong count, as the lines below index the first site.
  ASSERT_EQ(bare.size(), expected.size());
  EXPECT_EQ(bare[0].target, Path("../a.R"));
  // Whether a site is relative depends on its literal, not on whether a base was given.
  EXPECT_TRUE(bare[0].relative);
}

// Drops the components both paths share, then writes one `..` for each one left in the directory.
// From `/p/R/deep/er` to `/p/x.R` only `/p` is shared, so three remain and the result is
// `../../../x.R`.
TEST(SourceEdgesTest, RelativePathsFromADirectory) {
  // Legend: from_dir, to, expected relative path (none: no result).
  const struct {
    const char *from;
    const char *to;
    // An empty path means both are the same place; no value means there is no answer. That is so
    // when only one path is absolute, or when `..` in the starting directory would have to be
    // undone; `..` in the destination is simply kept.
    std::optional<Path> expected;
  } cases[] = {
      {"/p/R", "/p/R/sub/a.R", Path("sub/a.R")},
      {"/p/R", "/p/tests/x.R", Path("../tests/x.R")},
      {"/p/R", "/p/R", Path("")},
      {"/p/R/deep/er", "/p/x.R", Path("../../../x.R")},
      {"/p/./R", "/p/R/a.R", Path("a.R")},
      {"/p/R/..", "/q/a.R", std::nullopt},
      {"/p", "/p/../q/a.R", Path("../q/a.R")},
      {"p/R", "p/a.R", Path("../a.R")},
      {"", "a.R", Path("a.R")},
      {".", "a.R", Path("a.R")},
      {"/p", "q/a.R", std::nullopt},
      {"p", "/q/a.R", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(relative_source_path(c.from, c.to), c.expected) << c.from << " -> " << c.to;
  }
}

// Only the backslash and the quote in use are escaped: `it's.R` becomes `it\'s.R` between single
// quotes but is unchanged between double quotes. Where no relative path exists, there is no token
// either.
TEST(SourceEdgesTest, RewrittenLiteralsReadBackAsThePath) {
  // Legend: from_dir, to, quote, the string token written.
  const struct {
    const char *from;
    const char *to;
    char quote;
    std::optional<std::string> expected;
  } cases[] = {
      {"/p/R", "/p/tests/x.R", '\'', "'../tests/x.R'"},
      {"/p/R", "/p/R/sub/a.R", '"', "\"sub/a.R\""},
      {"/p/R", "/p/R", '"', "\"\""},
      {"/p/R", "/p/R/it's.R", '\'', "'it\\'s.R'"},
      {"/p/R", "/p/R/it's.R", '"', "\"it's.R\""},
      {"/p/R", "/p/R/say \"hi\".R", '"', "\"say \\\"hi\\\".R\""},
      {"/p/R", "/p/R/back\\slash.R", '\'', "'back\\\\slash.R'"},
      {"/p/R", "/p/R/tick`.R", '`', "`tick\\`.R`"},
      {"/p/R/..", "/p/a.R", '"', std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(rewrite_source_path(c.from, c.to, c.quote), c.expected) << c.to;
  }
  // The written token parses as the only file argument of a source() call
  // and resolves to the moved file again.
  for (const char *to : {"/p/R/it's.R", "/p/R/back\\slash.R", "/p/R/a \"b\".R"}) {
    for (const char quote : {'\'', '"'}) {
      const std::optional<std::string> token = rewrite_source_path("/p/tests", to, quote);
      ASSERT_TRUE(token);
      const cst::ParseResult parsed = parse("source(" + *token + ")\n");
      EXPECT_TRUE(parsed.errors.empty()) << *token;
      const std::vector<SourceCallSite> sites = source_call_sites(parsed.root(), Path("/p/tests"));
      ASSERT_EQ(sites.size(), 1U) << *token;
      EXPECT_EQ(sites[0].quote, quote);
      // The span is measured in the written text, so it counts the quotes and the added escapes
      // too.
      EXPECT_EQ(sites[0].span.length(), token->size());
      // R reads a backslash and the byte after it as that byte.
      std::string read_back;
      for (std::size_t i = 0; i < sites[0].literal.size(); ++i) {
        // Skips the backslash and takes the next byte unread, so an escaped backslash gives one
        // backslash and the second does not start another escape. A lone backslash at the end is
        // kept, as nothing follows it.
        if (sites[0].literal[i] == '\\' && i + 1 < sites[0].literal.size()) {
          ++i;
        }
        read_back += sites[0].literal[i];
      }
      // The site's own target is built from the undecoded literal, so the decoded text is compared
      // instead. A missing relative path would also fail here.
      EXPECT_EQ(Path(read_back), relative_source_path("/p/tests", to)) << *token;
    }
  }
}

// The R files under a fixture folder, by path relative to it.
std::map<std::string, std::string> read_fixture(const std::string &name) {
  // The folder is found from the source root set at build time, so the test does not depend on the
  // working directory.
  const fs::path root = fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures/projects" / name;
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    // The match is exact, so a file ending in `.r` is passed over.
    if (entry.is_regular_file() && entry.path().extension() == ".R") {
      const auto text = read_file(entry.path().string());
      if (text) {
        // Generic form writes forward slashes on every platform, which the keys need to join up as
        // `/ws/...` paths. A file that cannot be read gets no entry.
        files[fs::relative(entry.path(), root).generic_string()] = *text;
      }
    }
  }
  return files;
}

TEST(SourceEdgesTest, FixtureScriptsResolveToTheirWorkspaceFiles) {
  const std::map<std::string, std::string> files = read_fixture("edges_scripts");
  ASSERT_FALSE(files.empty());
  // Every edge, with the file as a workspace path under "/ws".
  std::map<Path, std::vector<SourceEdgeKey>> graph;
  for (const auto &[relative, text] : files) {
    const Path path = Path("/ws").join(Path(relative));
    // Each script is resolved from its own directory: `/ws/scripts/cycle_a.R` has the base
    // `/ws/scripts`.
    graph[path] = edges_of(text, path.parent());
  }
  // Files that source nothing are listed with an empty vector, because the graph has an entry for
  // every file read.
  const std::map<Path, std::vector<SourceEdgeKey>> expected = {
      {Path("/ws/R/main.R"), {}},
      {Path("/ws/R/utils.R"), {}},
      {Path("/ws/scripts/cycle_a.R"), {edge(Path("/ws/scripts/cycle_b.R"))}},
      {Path("/ws/scripts/cycle_b.R"), {edge(Path("/ws/scripts/cycle_a.R"))}},
      {Path("/ws/scripts/dynamic.R"),
       {edge(std::nullopt), edge(std::nullopt), edge(Path("/ws/R/utils.R"))}},
      {Path("/ws/scripts/local.R"),
       {edge(Path("/ws/R/utils.R"), true), edge(Path("/ws/scripts/cycle_a.R"))}},
      {Path("/ws/tests/run.R"), {edge(Path("/ws/R/utils.R")), edge(Path("/ws/R/main.R"))}},
  };
  EXPECT_EQ(graph, expected);
  // Every resolved target is a file of the workspace, so the edges close;
  // a walk from the cycle comes back to where it started.
  for (const auto &[path, edges] : graph) {
    for (const SourceEdgeKey &key : edges) {
      if (key.target) {
        EXPECT_TRUE(graph.contains(*key.target)) << path.str() << " -> " << key.target->str();
      }
    }
  }
  std::set<Path> seen;
  Path at("/ws/scripts/cycle_a.R");
  // The insertion fails at the first path met twice, which ends the walk even on a cycle. From
  // `cycle_a.R` it goes to `cycle_b.R` and back, leaving `at` at the start and two paths in
  // `seen`.
  while (seen.insert(at).second) {
    // Follows only the first edge, so every file on the walk must have one with a target, as both
    // cycle scripts do.
    at = *graph.at(at).front().target;
  }
  EXPECT_EQ(at, Path("/ws/scripts/cycle_a.R"));
  EXPECT_EQ(seen.size(), 2U);
}

} // namespace
} // namespace orvex::project::source
