// Package promise propagation: which files of a package take part, how a
// parameter forwarded to another function of the package takes on that
// function's unforced parameter by R's argument matching, what keeps a
// parameter evaluated, and which edits reach the readers of the index.
#include <gtest/gtest.h>

#include "src/project_graph/project_promises.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using testing::FileQuery;
using testing::files_run;
using testing::kNowhere;
using testing::runs_of;
using testing::Workspace;

/// Function name to its unforced parameters.
using Unforced = std::map<std::string, NameSet>;

/// Every name the package assigns, the functions' and the others'.
Unforced unforced_of(const PackagePromises &promises) {
  // Flattens both parts of the promises into one map, so that a test can compare them in one step.
  // A name that is no function gets an empty set and then looks like a function whose parameters
  // are all evaluated; tests that need the difference use find() or compare the functions object.
  Unforced unforced;
  for (const auto &[name, function] : *promises.functions) {
    unforced.emplace(name, function.unforced);
  }
  for (const std::string &name : promises.other_names) {
    // emplace inserts nothing when the key exists, so a false second means that the name sits in
    // both parts, which must not overlap. It is an EXPECT because gtest's ASSERT macros return no
    // value and do not compile in a function that returns one.
    EXPECT_TRUE(unforced.emplace(name, NameSet{}).second) << name << " is a function too";
  }
  return unforced;
}

// Only quiet gets an entry: tests_only has no file in R/, nested_only has its file one directory
// too deep, the file of broken does not parse, and script.R lies in no package.
TEST(ProjectPromises, OnlyPackagesWithAFileDirectlyInRHaveAnEntry) {
  Workspace w;
  w.package("quiet");
  w.file("quiet/R/a.R", "print(1)\n");
  w.package("tests_only");
  w.file("tests_only/tests/t.R", "f <- function(x) substitute(x)\n");
  w.package("nested_only");
  w.file("nested_only/R/sub/b.R", "f <- function(x) substitute(x)\n");
  w.package("broken");
  w.file("broken/R/c.R", "f <- function(x) substitute(x\n");
  w.file("script.R", "f <- function(x) substitute(x)\n");
  w.commit();
  const PackagePromiseIndex &index = project_promises(w.db);
  ASSERT_EQ(index.by_root.size(), 1U);
  // quiet assigns no name, so its entry is present but empty: the entry depends on a parsing file
  // in R/, not on what that file defines.
  EXPECT_TRUE(index.by_root.at(w.path("quiet"))->empty());
}

TEST(ProjectPromises, WithoutPackagesTheIndexIsEmpty) {
  // A directory called R/ does not make a package. None is declared here, so f gets no entry
  // although its parameter is captured.
  Workspace w(kNowhere);
  w.file("R/a.R", "f <- function(x) substitute(x)\n");
  w.commit();
  EXPECT_TRUE(project_promises(w.db).by_root.empty());
}

TEST(ProjectPromises, ParametersAreCopiedInDeclarationOrderForEveryAssignedName) {
  Workspace w;
  w.package("pkg");
  // zeta is declared before alpha so that sorted order would differ from declaration order. The
  // default of alpha is not part of the recorded name, and the dots count as a parameter.
  w.file("pkg/R/a.R", "f <- function(zeta, alpha = 1, ...) substitute(zeta)\nn <- 3\n");
  w.commit();
  const PackagePromises &pkg = *project_promises(w.db).by_root.at(w.path("pkg"));
  EXPECT_EQ(unforced_of(pkg).size(), 2U);
  ASSERT_NE(pkg.find("f"), nullptr);
  EXPECT_EQ(pkg.find("f")->params, (std::vector<std::string>{"zeta", "alpha", "..."}));
  // find() tells a name bound to no function from an unknown one: n gives an object without
  // parameters, absent gives null. The pointer is asserted first because the next lines
  // dereference it.
  ASSERT_NE(pkg.find("n"), nullptr);
  EXPECT_TRUE(pkg.find("n")->params.empty());
  EXPECT_TRUE(pkg.find("n")->unforced.empty());
  EXPECT_EQ(pkg.find("absent"), nullptr);
}

// One package's R/ files, then every function's unforced parameters
// (legend: case name, file texts of R/a.R, R/b.R, ..., expected map).
struct PropagationCase {
  const char *name;
  // The position in the vector picks the file name, and so decides which file is the later one
  // when two define the same name.
  std::vector<std::string> files;
  // Must list every name the package assigns, with an empty set where nothing is unforced, because
  // the maps are compared whole.
  Unforced unforced;
};

// A parameter that is only forwarded takes on what the receiving parameters are. In the chain,
// substitute(z) leaves z unforced, g hands y to z and f hands x to y, so all three are unforced.
// One forward to an evaluated parameter is enough to lose this: in g(x) + h(x), g captures its
// parameter but h evaluates z, so x counts as evaluated. A cycle in which nothing captures the
// argument ends as evaluated too.
TEST(ProjectPromises, UnforcedParametersPropagateOverForwardsWithinThePackage) {
  // The matching rows turn on where the argument lands. g(dat = x) reaches data, since a prefix
  // binds before the dots; after them only the exact name does, so g(n = x) falls into the dots
  // and misses na. The dots appear in g's own unforced set, yet an argument landing there still
  // counts as evaluated in the caller. By position, g(1, x) reaches b, which is quoted, while g(x,
  // 1) reaches a, which is evaluated.
  const std::vector<PropagationCase> cases = {
      {"a captured parameter", {"f <- function(x) substitute(x)\n"}, {{"f", {"x"}}}},
      {"an evaluated parameter", {"f <- function(x) x + 1\n"}, {{"f", {}}}},
      // Read in braces the use cannot be followed: the argument may stay
      // unevaluated. A parameter never read says nothing of the kind, so it
      // counts as evaluated.
      {"a parameter read in a block", {"f <- function(x, y) {\n  x\n}\n"}, {{"f", {"x"}}}},
      {"a parameter never read", {"f <- function(x) 1\n"}, {{"f", {}}}},
      {"a chain across files",
       {"f <- function(x) g(x)\n", "g <- function(y) h(y)\n", "h <- function(z) substitute(z)\n"},
       {{"f", {"x"}}, {"g", {"y"}}, {"h", {"z"}}}},
      {"a forward to a function that evaluates",
       {"f <- function(x) g(x)\ng <- function(y) y * 2\n"},
       {{"f", {}}, {"g", {}}}},
      {"captured but also forwarded outside the package",
       {"f <- function(x) paste(x, substitute(x))\n"},
       {{"f", {}}}},
      {"evaluated whatever its forwards",
       {"f <- function(x) x + g(x)\ng <- function(y) substitute(y)\n"},
       {{"f", {}}, {"g", {"y"}}}},
      {"forwarded twice, once to an evaluated parameter",
       {"f <- function(x) g(x) + h(x)\ng <- function(y) substitute(y)\nh <- function(z) z\n"},
       {{"f", {}}, {"g", {"y"}}, {"h", {}}}},
      {"forwarded only to itself", {"f <- function(x) f(x, substitute(x))\n"}, {{"f", {}}}},
      {"forwarded around a cycle",
       {"f <- function(x) g(x)\ng <- function(y) f(y)\n"},
       {{"f", {}}, {"g", {}}}},
      {"a unique prefix of a name before the dots",
       {"f <- function(x) g(dat = x)\ng <- function(data, ...) substitute(data)\n"},
       {{"f", {"x"}}, {"g", {"...", "data"}}}},
      {"an argument that lands in the dots",
       {"f <- function(x) g(1, x)\ng <- function(a, ...) {\n  a\n}\n"},
       {{"f", {}}, {"g", {"...", "a"}}}},
      {"the exact name of a parameter after the dots",
       {"f <- function(x) g(na = x)\ng <- function(..., na) substitute(na)\n"},
       {{"f", {"x"}}, {"g", {"...", "na"}}}},
      {"a prefix of a parameter after the dots binds nothing",
       {"f <- function(x) g(n = x)\ng <- function(..., na) substitute(na)\n"},
       {{"f", {}}, {"g", {"...", "na"}}}},
      {"an argument bound by position",
       {"f <- function(x) g(1, x)\ns <- function(x) g(x, 1)\ng <- function(a, b) a + quote(b)\n"},
       {{"f", {"x"}}, {"g", {"b"}}, {"s", {}}}},
      {"the later file's definition of a name wins",
       {"g <- function(y) substitute(y)\n", "f <- function(x) g(x)\n", "g <- function(y) y\n"},
       {{"f", {}}, {"g", {}}}},
      {"a later file's binding that is no function replaces a function",
       {"g <- function(y) substitute(y)\n", "f <- function(x) g(x)\n", "g <- 1\n"},
       {{"f", {}}, {"g", {}}}},
      {"a later function without parameters replaces one with",
       {"g <- function(y) substitute(y)\nf <- function(x) g(x)\n", "g <- function() 1\n"},
       {{"f", {}}, {"g", {}}}},
      {"a later function replaces a binding that is no function",
       {"g <- 1\n", "f <- function(x) g(x)\n", "g <- function(y) substitute(y)\n"},
       {{"f", {"x"}}, {"g", {"y"}}}},
      {"a function, then no function, then the function again",
       {"g <- function(y) substitute(y)\n", "g <- 1\nf <- function(x) g(x)\n",
        "g <- function(y) substitute(y)\n"},
       {{"f", {"x"}}, {"g", {"y"}}}},
      {"no function, then a function, then no function again",
       {"g <- 1\n", "g <- function(y) substitute(y)\nf <- function(x) g(x)\n", "g <- 2\n"},
       {{"f", {}}, {"g", {}}}},
      {"a binding that is no function in two files around a function",
       {"n <- 1\n", "f <- function(x) substitute(x)\n", "n <- 2\n"},
       {{"f", {"x"}}, {"n", {}}}},
      {"bindings that are no functions beside functions",
       {"n <- 1\nf <- function(x) substitute(x)\n", "m <- f(2)\n"},
       {{"f", {"x"}}, {"m", {}}, {"n", {}}}},
  };
  for (const PropagationCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each row, so that no file or computed value of an earlier row can take
    // part.
    Workspace w;
    w.package("pkg");
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // Index 0 gives pkg/R/a.R and index 2 gives pkg/R/c.R, so the order of the vector is also
      // the order of the file names. The scheme holds for up to 26 files.
      w.file("pkg/R/" + std::string(1, static_cast<char>('a' + i)) + ".R", c.files[i]);
    }
    w.commit();
    EXPECT_EQ(unforced_of(*project_promises(w.db).by_root.at(w.path("pkg"))), c.unforced);
  }
}

TEST(ProjectPromises, ForwardsReachOnlyFunctionsOfTheSamePackage) {
  Workspace w;
  w.package("one");
  w.file("one/R/a.R", "f <- function(x) g(x)\n");
  w.package("two");
  w.file("two/R/b.R", "g <- function(y) substitute(y)\n");
  w.commit();
  const PackagePromiseIndex &index = project_promises(w.db);
  // f forwards to a g that exists only in the other package. That counts as a forward out of the
  // package, so x is evaluated even though two's g captures its parameter.
  EXPECT_EQ(unforced_of(*index.by_root.at(w.path("one"))), (Unforced{{"f", {}}}));
  EXPECT_EQ(unforced_of(*index.by_root.at(w.path("two"))), (Unforced{{"g", {"y"}}}));
}

TEST(ProjectPromises, AParameterIsEvaluatedWhenItIsAParameterAndNotUnforced) {
  // The parameters come first, then the unforced ones.
  const FunctionPromises function{{"x", "y", "..."}, {"y"}};
  const struct {
    const char *param;
    // False has two meanings: y is a parameter that may stay unevaluated, z is no parameter at
    // all.
    bool evaluated;
  } cases[] = {{"x", true}, {"y", false}, {"...", true}, {"z", false}};
  for (const auto &c : cases) {
    EXPECT_EQ(function.evaluates(c.param), c.evaluated) << c.param;
  }
}

TEST(ProjectPromises, IndexesAreEqualWhenEachRootHoldsTheSameOrAnEqualSharedObject) {
  // Builds a new object on every call, so two calls with the same set give equal contents at
  // different addresses.
  const auto functions = [](NameSet unforced) {
    return std::make_shared<const FunctionPromiseMap>(
        FunctionPromiseMap{{"f", FunctionPromises{{"x"}, std::move(unforced)}}});
  };
  // Kept in a variable so that two package objects can point to this one function map.
  const SharedFunctionPromises shared_functions = functions({"x"});
  const auto promises = [&](NameSet unforced, NameSet others = {}) {
    return std::make_shared<const PackagePromises>(
        PackagePromises{functions(std::move(unforced)), std::move(others)});
  };
  const SharedPackagePromises shared =
      std::make_shared<const PackagePromises>(PackagePromises{shared_functions, {}});
  const PackagePromiseIndex base{{{Path("/p"), shared}}};
  // The rows vary one thing at a time: the address of an object, its contents, the spelling of a
  // root, or the set of roots. The last row differs only in parts_by_root, which must not count in
  // the comparison.
  const struct {
    const char *name;
    PackagePromiseIndex other;
    bool equal;
  } cases[] = {
      {"the same object", {{{Path("/p"), shared}}}, true},
      {"an equal object", {{{Path("/p"), promises({"x"})}}}, true},
      {"an equal root spelled with a repeated separator", {{{Path("//p"), shared}}}, true},
      {"an object holding the same functions",
       {{{Path("/p"),
          std::make_shared<const PackagePromises>(PackagePromises{shared_functions, {}})}}},
       true},
      {"different facts", {{{Path("/p"), promises({})}}}, false},
      {"one more name that is no function", {{{Path("/p"), promises({"x"}, {"n"})}}}, false},
      {"another root", {{{Path("/q"), shared}}}, false},
      {"one more root", {{{Path("/p"), shared}, {Path("/q"), shared}}}, false},
      {"the same entries from other parts",
       {.by_root = {{Path("/p"), shared}}, .parts_by_root = {{Path("/p"), PackagePromiseParts{}}}},
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Compared in both directions, because a comparison that only looked up the left side's roots
    // would miss an additional root on the right.
    EXPECT_EQ(base == c.other, c.equal);
    EXPECT_EQ(c.other == base, c.equal);
  }
}

// A query that reads the index, as the resolution of a file's names does,
// to see whether an edit reaches past it.
std::atomic<int> g_promises_reader_runs{0};
struct PromisesReader {
  using Key = incremental::EmptyKey;
  using Value = Unforced;
  static constexpr std::string_view kName = "orvex::project_graph::test::promises_reader";
  static constexpr bool kCompare = true;
  static Value compute(incremental::IncrementalDb &db, incremental::EmptyKey) {
    // Counts real computations: a fetch answered from the stored value leaves the number as it
    // was.
    ++g_promises_reader_runs;
    Unforced unforced;
    for (const auto &[root, promises] : project_promises(db).by_root) {
      // merge keeps the entry already present, so if two packages assigned the same name the first
      // root's would stay. The test below has a single package.
      unforced.merge(unforced_of(*promises));
    }
    return unforced;
  }
};

TEST(ProjectPromises, ABodyEditStopsAtTheFileAndAChangedDefinitionReachesTheReaders) {
  Workspace w;
  w.package("pkg");
  w.file("pkg/R/a.R", "f <- function(x) g(x)\nh <- function(z) {\n  z + 1\n}\n");
  w.file("pkg/R/b.R", "g <- function(y) substitute(y)\n");
  w.commit();
  // Copies the shared pointer, which keeps the old object alive. Its address then cannot be
  // reused, and the identity check further down is meaningful.
  const SharedPackagePromises before = project_promises(w.db).by_root.at(w.path("pkg"));
  (void)incremental::fetch<PromisesReader>(w.db, {});
  // The fetch above filled the stored values. The counter is reset and the log switched on only
  // now, so that this first computation is not counted.
  g_promises_reader_runs = 0;
  w.db.set_query_log_enabled(true);

  // A new body for h that changes no seed: a.R's facts run again, b.R's do
  // not, and the index is not rebuilt.
  w.file("pkg/R/a.R", "f <- function(x) g(x)\nh <- function(z) {\n  z * 2 + 1\n}\n");
  // h still reads z inside braces, so z stays unforced and the map is what it was before the edit.
  EXPECT_EQ(incremental::fetch<PromisesReader>(w.db, {}),
            (Unforced{{"f", {"x"}}, {"g", {"y"}}, {"h", {"z"}}}));
  auto log = w.db.take_query_log();
  // Taking the log also empties it, so the next check sees only the runs that follow.
  EXPECT_EQ(files_run(log, FileQuery::file_promise_seeds),
            (std::vector<SourceFile>{w["pkg/R/a.R"]}));
  EXPECT_TRUE(runs_of(log, QueryKind::workspace_project).empty());
  EXPECT_TRUE(runs_of(log, QueryKind::project_promises).empty());
  EXPECT_EQ(g_promises_reader_runs, 0);
  // Compares the addresses of two shared pointers: the very same object must still be in place,
  // not an equal copy.
  EXPECT_EQ(project_promises(w.db).by_root.at(w.path("pkg")), before);

  // Renaming g in b.R leaves f in a.R forwarding to nothing of the package.
  // a.R's seeds are not recomputed, yet its function's facts change.
  w.file("pkg/R/b.R", "g2 <- function(y) substitute(y)\n");
  EXPECT_EQ(incremental::fetch<PromisesReader>(w.db, {}),
            (Unforced{{"f", {}}, {"g2", {"y"}}, {"h", {"z"}}}));
  log = w.db.take_query_log();
  EXPECT_EQ(files_run(log, FileQuery::file_promise_seeds),
            (std::vector<SourceFile>{w["pkg/R/b.R"]}));
  EXPECT_EQ(runs_of(log, QueryKind::project_promises).size(), 1U);
  EXPECT_EQ(g_promises_reader_runs, 1);

  // Back to g, now evaluating its parameter: a promise fact of b.R changes
  // what f takes.
  w.file("pkg/R/b.R", "g <- function(y) substitute(y)\n");
  // This fetch has to stand between the two edits: it makes the reader run for the captured y
  // before the next text evaluates it.
  EXPECT_EQ(incremental::fetch<PromisesReader>(w.db, {}).at("f"), (NameSet{"x"}));
  w.file("pkg/R/b.R", "g <- function(y) y + 1\n");
  EXPECT_EQ(incremental::fetch<PromisesReader>(w.db, {}),
            (Unforced{{"f", {}}, {"g", {}}, {"h", {"z"}}}));
  // One run each for the rename, the return to g and the evaluating g.
  EXPECT_EQ(g_promises_reader_runs, 3);
}

// A function without parameters has nothing to propagate, so adding one leaves the functions
// object alone, just like a plain binding. Replacing g changes it, and so does a new function with
// a parameter, even an evaluated one.
TEST(ProjectPromises, ANewNameThatIsNoFunctionKeepsTheFunctionsObjectAsItWas) {
  // A new text of the package's last file, then whether the package's
  // promises still hold the functions object they held before, and every
  // name's unforced parameters.
  const struct {
    const char *name;
    const char *text;
    bool same_functions;
    Unforced unforced;
  } cases[] = {
      {"a binding that is no function", "n <- 1\n", true, {{"f", {"x"}}, {"g", {"y"}}, {"n", {}}}},
      {"a function without parameters",
       "n <- function() 1\n",
       true,
       {{"f", {"x"}}, {"g", {"y"}}, {"n", {}}}},
      {"a binding that replaces a function", "g <- 1\n", false, {{"f", {}}, {"g", {}}}},
      {"a function with parameters",
       "n <- function(z) z\n",
       false,
       {{"f", {"x"}}, {"g", {"y"}}, {"n", {}}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.package("pkg");
    w.file("pkg/R/a.R", "f <- function(x) g(x)\ng <- function(y) substitute(y)\n");
    w.file("pkg/R/b.R", "print(1)\n");
    w.commit();
    // Holds the old functions object across the edit, so that a new one cannot turn up at the same
    // address.
    const SharedFunctionPromises before =
        project_promises(w.db).by_root.at(w.path("pkg"))->functions;
    w.file("pkg/R/b.R", c.text);
    const PackagePromises &after = *project_promises(w.db).by_root.at(w.path("pkg"));
    // Pointer identity again: a rebuilt map with equal contents would count as different.
    EXPECT_EQ(after.functions == before, c.same_functions);
    EXPECT_EQ(unforced_of(after), c.unforced);
  }
}

} // namespace
} // namespace orvex::project_graph
