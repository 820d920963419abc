// The project scope of small workspaces: source closures (cycles, `local`,
// unresolved edges), package sharing, the name views (imports, export
// patterns, S3 methods, read counts) and the lookups over the result,
// including the event-order resolution of a read.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/error.hpp"
#include "src/project/scope.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::project::scope {

// GoogleTest finds `PrintTo` by argument-dependent lookup, which does not search the unnamed
// namespace below, so it has to stand out here. A failed comparison then shows the kind's number
// and the path.
void PrintTo(const DefinitionResolution &resolution, std::ostream *out) {
  *out << static_cast<int>(resolution.kind) << " " << resolution.path.str();
}

// The same form for the lookup over reads, so that both results of one event-order row can be
// compared by eye.
void PrintTo(const ReadsResolution &resolution, std::ostream *out) {
  *out << static_cast<int>(resolution.kind) << " " << resolution.path.str();
}

namespace {

using Names = std::vector<std::string>;
using Paths = std::set<std::string>;

// One top-level statement of a test file.
struct Statement {
  // The three source kinds differ only in the edge that `input_of` makes: a target, a target with
  // the local flag set, or no target at all.
  enum class Kind { Define, Read, Source, SourceLocal, SourceUnknown } kind;
  // The name for `Define` and `Read`, the target path for `Source` and `SourceLocal`. It is not
  // read for `SourceUnknown`.
  std::string text;
};

// These helpers let a test file be written as a list that reads like a script; the order of the
// list becomes the order of the events.
Statement def(std::string name) { return {Statement::Kind::Define, std::move(name)}; }
Statement read(std::string name) { return {Statement::Kind::Read, std::move(name)}; }
Statement src(std::string path) { return {Statement::Kind::Source, std::move(path)}; }
Statement src_local(std::string path) { return {Statement::Kind::SourceLocal, std::move(path)}; }
// The kind, not the empty text, is what leaves the edge without a target.
Statement src_unknown() { return {Statement::Kind::SourceUnknown, ""}; }

struct TestFile {
  std::string path;
  // The package root, or nothing for a script outside any package, which the tables write as `{}`.
  std::optional<std::string> root;
  // In running order, which matters to the event lookups: a read before a source sees other
  // definitions than a read after it.
  std::vector<Statement> statements;
};

// Each call makes a new object, so two equal lists still have different addresses. The tests that
// compare pointers to prove sharing rely on this.
SharedNames shared(const std::vector<std::string> &names) {
  return std::make_shared<const SortedNames>(names.begin(), names.end());
}

// Records each statement twice: in a summary (exports, reads or edges) and in the event list,
// which alone keeps the order across kinds. For example `def("f"), src("/w/b.R"), read("g")` gives
// the exports {f}, the reads {g}, one edge and three events in that order.
ScopeFileInput input_of(const TestFile &file) {
  std::vector<std::string> exports;
  std::vector<std::string> reads;
  auto edges = std::make_shared<std::vector<SourceEdgeKey>>();
  auto events = std::make_shared<std::vector<TopLevelEvent>>();
  for (const Statement &statement : file.statements) {
    switch (statement.kind) {
    case Statement::Kind::Define:
      exports.push_back(statement.text);
      events->push_back({TopLevelEvent::Definition{statement.text}});
      break;
    case Statement::Kind::Read:
      // The name goes in as written, backquotes included; the scope is what strips them, as
      // `ReadNamesLoseEnclosingBackquotes` checks.
      reads.push_back(statement.text);
      events->push_back({TopLevelEvent::Read{statement.text}});
      break;
    case Statement::Kind::Source:
    case Statement::Kind::SourceLocal:
    case Statement::Kind::SourceUnknown: {
      SourceEdgeKey edge;
      // An edge without a target means that the file sources something that cannot be named, which
      // is different from a target that names a file outside the workspace.
      if (statement.kind != Statement::Kind::SourceUnknown) {
        edge.target = Path(statement.text);
      }
      edge.local = statement.kind == Statement::Kind::SourceLocal;
      // The same edge goes into both lists, so the source closure and the event lookups agree on
      // its target and its local flag.
      edges->push_back(edge);
      events->push_back({TopLevelEvent::Source{edge}});
      break;
    }
    }
  }
  ScopeFileInput input;
  input.path = Path(file.path);
  // Without a root the file counts as a script and gets no entry in the package tables.
  if (file.root) {
    input.package_root = Path(*file.root);
  }
  // `read_names` is not filled in here, so a scope built from these facts derives the names
  // itself. Tests that want them handed over pass the facts through `shared_scope_facts` first.
  FileScopeFacts facts;
  facts.exports = shared(exports);
  facts.free_reads = shared(reads);
  // No statement kind makes qualified or use-only reads, so both sets are given as empty ones.
  facts.qualified_reads = shared({});
  facts.use_only_reads = shared({});
  facts.edges = std::move(edges);
  facts.events = std::move(events);
  input.facts = std::make_shared<const FileScopeFacts>(std::move(facts));
  return input;
}

// The arguments of a scope build in one place. A test fills in what it needs and leaves the other
// tables empty.
struct Workspace {
  explicit Workspace(std::vector<TestFile> specs = {}) : files(std::move(specs)) {}

  std::vector<TestFile> files;
  // The text of each package's NAMESPACE, keyed by package root. A root without an entry is a
  // package without a NAMESPACE, which gives other results than an empty set of exports.
  PathMap<std::string> namespace_texts;
  // Whether a package is complete, by root. A root without an entry counts as complete, so tests
  // only need to enter false.
  PathMap<bool> package_flags;
  // Names of native routines by root. They join the names visible in the package although no R
  // file defines them.
  PathMap<SortedNames> native_routines;

  // Makes new inputs on each call, so two builds share no facts and their views can be compared
  // only by value. The inputs are gone on return, while views are built when first read, so the
  // scope has to hold on to what those need.
  [[nodiscard]] ProjectScope build() const {
    std::vector<ScopeFileInput> inputs;
    for (const TestFile &file : files) {
      inputs.push_back(input_of(file));
    }
    return build_project_scope(inputs, namespace_texts, package_flags, native_routines);
  }
};

// Plain strings in a set make the comparison independent of the order of `PathSet` and readable
// when it fails.
Paths text_of(const PathSet &paths) {
  Paths out;
  for (const Path &path : paths) {
    out.insert(path.str());
  }
  return out;
}

// Keeps the order of the set, so expected lists have to be written sorted by byte: `.hidden`,
// `C_fit`, `f`.
Names names_of(const SortedNames &names) { return {names.begin(), names.end()}; }

// A file without an entry gives the empty set, just as an entry with nothing in it would. A test
// that cares about the difference has to check the table itself, as `SourceClosure` does with its
// size.
Paths outside_of(const PathMap<PathSet> &table, const std::string &file) {
  const auto found = table.find(Path(file));
  return found == table.end() ? Paths{} : text_of(found->second);
}

// When a path occurs twice the later position wins for lookup, while the earlier one can still be
// turned back into its text.
TEST(ProjectScopeTest, PathIndexFindsTheLatestPositionOfEachPath) {
  // `/w/b.R` stands at 0 and 2. The names `a-b.R`, `a.R` and `a/b.R` sort in that order by byte,
  // but a comparison by path component puts `a/b.R` first, so a lookup that mixes the two orders
  // would miss one of them.
  const std::vector<Path> paths = {"/w/b.R", "/w/a.R", "/w/b.R", "/w/a-b.R", "/w/a/b.R"};
  const PathIndex index(paths);
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"/w/a.R", 1},
      {"/w/b.R", 2},
      {"/w/a-b.R", 3},
      {"/w/a/b.R", 4},
      {"/w/c.R", std::nullopt},
      {"/w", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[text, expected] : cases) {
    EXPECT_EQ(index.find(text), expected) << text;
  }
  // Five inputs but four distinct paths.
  EXPECT_EQ(index.size(), 4U);
  // Position 0 is absent, since position 2 replaced it. The set is there because the order of
  // `positions()` is not part of what is tested.
  std::set<std::uint32_t> positions(index.positions().begin(), index.positions().end());
  EXPECT_EQ(positions, (std::set<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(PathIndex().find("/w/a.R"), std::nullopt);
  // It keeps the texts of its inputs, each at its position.
  ASSERT_EQ(index.inputs(), paths.size());
  // Covers position 0 too, which `find` no longer returns.
  for (std::size_t position = 0; position < paths.size(); ++position) {
    EXPECT_EQ(index.path(position), paths[position].str()) << position;
  }
}

// With no files each table is empty, and asking for the facts of an unknown file gives null
// instead of throwing.
TEST(ProjectScopeTest, EmptyWorkspace) {
  const ProjectScope scope = Workspace{}.build();
  EXPECT_TRUE(scope.definition_views.empty());
  EXPECT_TRUE(scope.read_views.empty());
  EXPECT_TRUE(scope.exported_names.empty());
  EXPECT_TRUE(scope.s3_methods.empty());
  EXPECT_TRUE(scope.imported_packages.empty());
  EXPECT_TRUE(scope.structure->unresolved_sourcers.empty());
  EXPECT_TRUE(scope.structure->package_files.empty());
  EXPECT_TRUE(scope.structure->file_packages.empty());
  EXPECT_TRUE(scope.structure->sourced_outside.empty());
  EXPECT_TRUE(scope.structure->sourcers_outside.empty());
  EXPECT_TRUE(scope.structure->package_complete.empty());
  EXPECT_EQ(scope_file_facts(scope, Path("/w/a.R")), nullptr);
}

// One workspace with the expected closure in both directions: what each file reaches, and which
// files reach it.
struct ClosureCase {
  const char *label;
  std::vector<TestFile> files;
  // file -> expected sourced_outside; files not listed expect an empty set.
  std::map<std::string, Paths> sourced;
  // file -> expected sourcers_outside; files not listed expect no entry.
  std::map<std::string, Paths> sourcers;
  // Files with an edge that has no target, or with a non-local edge to a path that is not in the
  // workspace. A local edge to a missing file does not count, which is why `/w/c.R` is left out of
  // the row with missing targets.
  Paths unresolved;
};

// The closure is transitive but leaves out the file itself and files of its own package. In the
// cycle of two scripts, `a.R` reaches itself through `b.R`, yet only `b.R` is listed.
TEST(ProjectScopeTest, SourceClosure) {
  const std::string pkg = "/w/pkg";
  const std::vector<ClosureCase> cases = {
      {"a cycle of two scripts",
       {{"/w/a.R", {}, {src("/w/b.R")}}, {"/w/b.R", {}, {src("/w/a.R")}}},
       {{"/w/a.R", {"/w/b.R"}}, {"/w/b.R", {"/w/a.R"}}},
       {{"/w/a.R", {"/w/b.R"}}, {"/w/b.R", {"/w/a.R"}}},
       {}},
      {"a chain",
       {{"/w/a.R", {}, {src("/w/b.R")}}, {"/w/b.R", {}, {src("/w/c.R")}}, {"/w/c.R", {}, {}}},
       {{"/w/a.R", {"/w/b.R", "/w/c.R"}}, {"/w/b.R", {"/w/c.R"}}},
       {{"/w/b.R", {"/w/a.R"}}, {"/w/c.R", {"/w/a.R", "/w/b.R"}}},
       {}},
      {"local source adds nothing",
       {{"/w/a.R", {}, {src_local("/w/b.R")}}, {"/w/b.R", {}, {}}},
       {},
       {},
       {}},
      {"unknown and missing targets; other edges still followed",
       {{"/w/a.R", {}, {src_unknown(), src("/w/b.R")}},
        {"/w/b.R", {}, {src("/w/missing.R")}},
        {"/w/c.R", {}, {src_local("/w/missing.R")}}},
       {{"/w/a.R", {"/w/b.R"}}},
       {{"/w/b.R", {"/w/a.R"}}},
       {"/w/a.R", "/w/b.R"}},
      {"a local edge without a target is unresolved",
       {{"/w/a.R", {}, {{Statement::Kind::SourceUnknown, ""}}}},
       {},
       {},
       {"/w/a.R"}},
      {"a file sourcing itself", {{"/w/a.R", {}, {src("/w/a.R")}}}, {}, {}, {}},
      {"two files of one package sourcing each other",
       {{"/w/pkg/R/a.R", pkg, {src("/w/pkg/R/b.R")}}, {"/w/pkg/R/b.R", pkg, {src("/w/pkg/R/a.R")}}},
       {},
       {},
       {}},
      {"a script and another package sourcing a package file",
       {{"/w/pkg/R/util.R", pkg, {}},
        {"/w/other/R/x.R", "/w/other", {src("/w/pkg/R/util.R")}},
        {"/w/run.R", {}, {src("/w/pkg/R/util.R")}}},
       {{"/w/other/R/x.R", {"/w/pkg/R/util.R"}}, {"/w/run.R", {"/w/pkg/R/util.R"}}},
       {{"/w/pkg/R/util.R", {"/w/other/R/x.R", "/w/run.R"}}},
       {}},
      {"a dot component matches, a parent component does not",
       {{"/w/p/R/a.R", {}, {}},
        {"/w/s.R", {}, {src("/w/p/R/./a.R")}},
        {"/w/t.R", {}, {src("/w/p/R/../R/a.R")}}},
       {{"/w/s.R", {"/w/p/R/a.R"}}},
       {{"/w/p/R/a.R", {"/w/s.R"}}},
       {"/w/t.R"}},
  };
  for (const ClosureCase &c : cases) {
    const ProjectScope scope = Workspace{c.files}.build();
    // Only the files that reach some file outside their package have an
    // entry.
    EXPECT_EQ(scope.structure->sourced_outside.size(), c.sourced.size()) << c.label;
    // Goes through the files of the case, not the expected rows, so that files that should reach
    // nothing are checked too. Together with the size check above, this also catches an entry that
    // is present but empty.
    for (const TestFile &file : c.files) {
      const auto expected = c.sourced.find(file.path);
      EXPECT_EQ(outside_of(scope.structure->sourced_outside, file.path),
                expected == c.sourced.end() ? Paths{} : expected->second)
          << c.label << ": " << file.path;
    }
    // The whole reverse table is compared at once, so an entry with an empty set, or for a file
    // the row does not list, fails here.
    std::map<std::string, Paths> sourcers;
    for (const auto &[path, set] : scope.structure->sourcers_outside) {
      sourcers[path.str()] = text_of(set);
    }
    EXPECT_EQ(sourcers, c.sourcers) << c.label;
    EXPECT_EQ(text_of(scope.structure->unresolved_sourcers), c.unresolved) << c.label;
  }
}

// Two packages and one script: the script has to stay out of each package table, and the lookups
// have to give a sensible default for it.
TEST(ProjectScopeTest, PackageTables) {
  Workspace workspace;
  workspace.files = {{"/w/p/R/a.R", "/w/p", {}},
                     {"/w/p/R/b.R", "/w/p", {}},
                     {"/w/q/R/c.R", "/w/q", {}},
                     {"/w/s.R", {}, {}}};
  // Only `/w/q` is marked incomplete; `/w/p` has no flag and is expected to be complete.
  workspace.package_flags.emplace(Path("/w/q"), false);
  const ProjectScope scope = workspace.build();

  // Two packages, since the script makes no entry. The size is asserted first because `at` below
  // throws for a root that is missing.
  ASSERT_EQ(scope.structure->package_files.size(), 2U);
  EXPECT_EQ(text_of(*scope.structure->package_files.at(Path("/w/p"))),
            (Paths{"/w/p/R/a.R", "/w/p/R/b.R"}));
  EXPECT_EQ(scope.structure->file_packages.at(Path("/w/p/R/b.R")), Path("/w/p"));
  EXPECT_FALSE(scope.structure->file_packages.contains(Path("/w/s.R")));
  EXPECT_TRUE(scope.structure->package_complete.at(Path("/w/p/R/a.R")));
  EXPECT_FALSE(scope.structure->package_complete.at(Path("/w/q/R/c.R")));
  EXPECT_FALSE(scope.structure->package_complete.contains(Path("/w/s.R")));
  // Files without events, definitions or edges keep no facts.
  for (const char *file : {"/w/p/R/a.R", "/w/p/R/b.R", "/w/q/R/c.R", "/w/s.R"}) {
    EXPECT_EQ(scope_file_facts(scope, Path(file)), nullptr) << file;
  }
  // The member sets and name sets of one package are shared, not copied.
  EXPECT_EQ(scope.definition_views.at(Path("/w/p/R/a.R")).package_names,
            scope.definition_views.at(Path("/w/p/R/b.R")).package_names);

  // Compares identity, not content: both members lead to the one entry of their package. The
  // lookup takes a `Path` or plain text.
  EXPECT_EQ(scope_file_entry(scope, Path("/w/p/R/a.R")), scope_file_entry(scope, "/w/p/R/b.R"));
  EXPECT_EQ(scope_file_entry(scope, Path("/w/s.R")), nullptr);
  // The table has no entry for the script, as checked above, but the lookup answers true, so a
  // file outside packages is not taken for part of an incomplete one.
  EXPECT_TRUE(scope_package_complete(scope, Path("/w/s.R")));
  EXPECT_TRUE(scope_package_complete(scope, Path("/w/p/R/a.R")));
  EXPECT_FALSE(scope_package_complete(scope, Path("/w/q/R/c.R")));
}

// The scope keeps the fact sets it is given and does not copy them.
TEST(ProjectScopeTest, FileFactsShareTheInputs) {
  const ScopeFileInput input = input_of({"/w/a.R", {}, {def("f"), src("/w/b.R"), read("g")}});
  // A pointer and a length make a view of the single input, which stays available for the
  // comparisons below.
  const ProjectScope scope = build_project_scope({&input, 1}, {}, {}, {});
  const FileScopeFacts *facts = scope_file_facts(scope, Path("/w/a.R"));
  ASSERT_NE(facts, nullptr);
  // Shared pointers are equal only when they hold the same object, so a copy with equal content
  // would fail.
  EXPECT_EQ(facts->events, input.facts->events);
  EXPECT_EQ(facts->exports, input.facts->exports);
  EXPECT_EQ(facts->edges, input.facts->edges);
  // `b.R` is the target of an edge but was not given as an input, so it has no facts.
  EXPECT_EQ(scope_file_facts(scope, Path("/w/b.R")), nullptr);
}

// A file given without facts is a file that defines, reads and sources
// nothing, and one whose facts come without read names has them derived.
TEST(ProjectScopeTest, MissingFactsCountAsEmpty) {
  std::vector<ScopeFileInput> given = {input_of({"/w/p/R/a.R", "/w/p", {def("f"), read("g")}}),
                                       input_of({"/w/p/R/b.R", "/w/p", {}})};
  // Copies the pointers to the facts, not the facts. The two lists differ only by the two
  // assignments that follow.
  std::vector<ScopeFileInput> derived = given;
  // One list has no facts for `b.R`, the other has facts with nothing in them.
  given[1].facts = nullptr;
  // Only this list hands over read names for `a.R`; for the other the scope has to derive them.
  // Equal views below therefore prove both rules of this test at once.
  derived[0].facts = shared_scope_facts(*derived[0].facts);
  const ProjectScope with_null = build_project_scope(given, {}, {}, {});
  const ProjectScope with_names = build_project_scope(derived, {}, {}, {});
  for (const char *file : {"/w/p/R/a.R", "/w/p/R/b.R"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(with_null.definition_views.at(Path(file)),
              with_names.definition_views.at(Path(file)));
    EXPECT_EQ(with_null.read_views.at(Path(file)), with_names.read_views.at(Path(file)));
  }
  // `g` is private because no other file of the package reads it. It also shows that the equal
  // views above are not just empty ones.
  EXPECT_EQ(names_of(with_null.read_views.at(Path("/w/p/R/a.R")).private_reads), (Names{"g"}));
  EXPECT_EQ(scope_file_facts(with_null, Path("/w/p/R/b.R")), nullptr);
}

// One package and one script, with names picked so that each view has something to include and
// something to leave out.
TEST(ProjectScopeTest, PackageNameViews) {
  Workspace workspace;
  // `h` is read by both members and so is private to neither. `x` is defined in `a.R` and also
  // imported, and `.hidden` begins with a dot to stay clear of the export pattern.
  workspace.files = {
      {"/w/p/R/a.R", "/w/p", {def("f"), def("x"), read("g"), read("h")}},
      {"/w/p/R/b.R", "/w/p", {def("g"), def(".hidden"), read("h"), read("k")}},
      {"/w/s.R", {}, {def("s"), read("z")}},
  };
  // The text passes through two string readers: C++ leaves two backslashes and R's string syntax
  // one, so the pattern is `^[^\.]`. It exports names that start with neither a dot nor a
  // backslash.
  workspace.namespace_texts.emplace(
      Path("/w/p"), "importFrom(pkg, x, y)\nS3method(print, foo)\n"
                    "S3method(format, foo, format_impl)\nexportPattern(\"^[^\\\\.]\")\n");
  // `C_fit` shows up in the package's names but not among its exports, though the pattern would
  // match it: the pattern is applied to what the files define.
  workspace.native_routines.emplace(Path("/w/p"), SortedNames{"C_fit"});
  const ProjectScope scope = workspace.build();

  const DefinitionView &a = scope.definition_views.at(Path("/w/p/R/a.R"));
  // Joins the definitions of both members, the imported `x` and `y`, and the native routine.
  EXPECT_EQ(names_of(*a.package_names), (Names{".hidden", "C_fit", "f", "g", "x", "y"}));
  // `x` is missing because it is also imported by name, so this file is not its only origin.
  EXPECT_EQ(names_of(a.own_names), (Names{"f"}));
  const ReadView &a_reads = scope.read_views.at(Path("/w/p/R/a.R"));
  // The reads of both members together; `h` occurs once although both files read it.
  EXPECT_EQ(names_of(*a_reads.package_reads), (Names{"g", "h", "k"}));
  EXPECT_EQ(names_of(a_reads.private_reads), (Names{"g"}));
  EXPECT_EQ(names_of(scope.read_views.at(Path("/w/p/R/b.R")).private_reads), (Names{"k"}));

  // The NAMESPACE sets are kept once per package and seen by each member.
  EXPECT_EQ(names_of(*scope.exported_names.at(Path("/w/p"))),
            (Names{"f", "format_impl", "g", "print.foo", "x"}));
  // `S3method(print, foo)` stands for `print.foo`. A third argument names the function itself, so
  // `format.foo` and `format_impl` are both listed here, while only `format_impl` is among the
  // exports above.
  EXPECT_EQ(names_of(*scope.s3_methods.at(Path("/w/p"))),
            (Names{"format.foo", "format_impl", "print.foo"}));
  // `importFrom` brings in single names, which does not count as importing the package whole.
  EXPECT_FALSE(scope.imported_packages.contains(Path("/w/p")));
  for (const char *member : {"/w/p/R/a.R", "/w/p/R/b.R"}) {
    SCOPED_TRACE(member);
    const VisibilityRefs refs = scope_visibility_for_file(scope, Path(member));
    EXPECT_EQ(names_of(*refs.exported_names), (Names{"f", "format_impl", "g", "print.foo", "x"}));
    EXPECT_EQ(names_of(*refs.s3_methods), (Names{"format.foo", "format_impl", "print.foo"}));
    EXPECT_TRUE(refs.imported_packages->empty());
  }

  const DefinitionView &s = scope.definition_views.at(Path("/w/s.R"));
  EXPECT_TRUE(s.package_names->empty());
  EXPECT_EQ(names_of(s.own_names), (Names{"s"}));
  const ReadView &s_reads = scope.read_views.at(Path("/w/s.R"));
  // The script does read `z`, but these two views count reads within a package, so they stay
  // empty.
  EXPECT_TRUE(s_reads.package_reads->empty());
  EXPECT_TRUE(s_reads.private_reads.empty());
  EXPECT_FALSE(scope.exported_names.contains(Path("/w/s.R")));
  // The table has no entry, but the lookup still points to an empty set, so its result can be read
  // without a null check.
  EXPECT_TRUE(scope_visibility_for_file(scope, Path("/w/s.R")).exported_names->empty());
  EXPECT_TRUE(scope_visibility_for_file(scope, Path("/w/s.R")).s3_methods->empty());
}

// What a scope answers for one file, every name set as a list.
struct FileAnswers {
  Names package_names, sourced_names, own_names;
  Names package_reads, sourcer_reads, private_reads;
  Names exported, s3_methods, imported_packages;
  bool globals_open = false;
  friend bool operator==(const FileAnswers &, const FileAnswers &) = default;
};

// Reading the views here also makes the scope build them. The values have to follow the order of
// the fields: nine of them have the same type, so a swapped pair would still compile.
FileAnswers answers_of(const ProjectScope &scope, const Path &path) {
  const VisibilityRefs refs = scope_visibility_for_file(scope, path);
  return {names_of(*refs.definitions->package_names),
          names_of(refs.definitions->sourced_names),
          names_of(refs.definitions->own_names),
          names_of(*refs.reads->package_reads),
          names_of(refs.reads->sourcer_reads),
          names_of(refs.reads->private_reads),
          names_of(*refs.exported_names),
          names_of(*refs.s3_methods),
          names_of(*refs.imported_packages),
          refs.globals_open};
}

// A scope built on a previous one of the same structure, where the files
// that did not change hand over the same shared sets, answers as one built
// afresh, and shares the package sets the change leaves as they were.
TEST(ProjectScopeTest, AScopeBuiltOnAPreviousOneAnswersAsOneBuiltAfresh) {
  // Names are picked to overlap: `shared` is defined in two files, `vec_c` is defined and
  // imported, and `h` is read twice. `s.R` sources `a.R` from outside the package, so an edit of
  // `a.R` has to reach its views too.
  const std::vector<TestFile> before = {
      {"/w/p/R/a.R", "/w/p", {def("f"), def("shared"), def("vec_c"), read("g"), read("h")}},
      {"/w/p/R/b.R", "/w/p", {def("g"), def("shared"), read("h"), read("k")}},
      {"/w/p/R/c.R", "/w/p", {def("exported_one"), read("f")}},
      {"/w/s.R", {}, {src("/w/p/R/a.R"), def("s"), read("z")}},
  };
  // One edit of `a.R`, of the NAMESPACE, or of both, with the package sets that should survive it.
  struct Case {
    const char *name;
    // The new statements of a.R.
    std::vector<Statement> a;
    // The NAMESPACE of the previous scope, and of the new one too unless the last field replaces
    // it.
    const char *namespace_text;
    // Whether the package's scope and read sets stay the same objects.
    bool same_scope;
    // Reads and definitions are tracked apart: an added definition gives a new set of names but
    // keeps the set of reads, and an added read does the reverse.
    bool same_reads;
    // The NAMESPACE after the edit; null when it stays as it was.
    const char *new_namespace_text = nullptr;
  };
  // `plain` exports a fixed name, so a new definition does not change the exports. With `pattern`
  // below, the exports depend on what the files define: adding `exported_two` adds an export
  // without any edit of the NAMESPACE.
  const char *plain = "importFrom(vctrs, vec_c)\nexport(f)\n";
  const char *pattern = "importFrom(vctrs, vec_c)\nexportPattern(\"^exported_\")\n";
  const std::vector<Case> cases = {
      {"a name added",
       {def("f"), def("shared"), def("vec_c"), def("added"), read("g"), read("h")},
       plain,
       false,
       true},
      {"a name another file defines taken away",
       {def("f"), def("vec_c"), read("g"), read("h")},
       plain,
       false,
       true},
      {"a name no other file defines taken away",
       {def("shared"), def("vec_c"), read("g"), read("h")},
       plain,
       false,
       true},
      {"an imported name no longer defined",
       {def("f"), def("shared"), read("g"), read("h")},
       plain,
       false,
       true},
      {"a read added",
       {def("f"), def("shared"), def("vec_c"), read("g"), read("h"), read("k")},
       plain,
       true,
       false},
      {"a read taken away", {def("f"), def("shared"), def("vec_c"), read("g")}, plain, true, false},
      {"a name the pattern exports added",
       {def("f"), def("shared"), def("vec_c"), def("exported_two"), read("g"), read("h")},
       pattern,
       false,
       true},
      {"a name the pattern exports taken away",
       {def("shared"), read("g"), read("h")},
       pattern,
       false,
       true},
      {"a name added and exported",
       {def("f"), def("shared"), def("vec_c"), def("added"), read("g"), read("h")},
       plain,
       false,
       true,
       "importFrom(vctrs, vec_c)\nexport(f, added)\n"},
      {"an export taken away, the code as it was",
       {def("f"), def("shared"), def("vec_c"), read("g"), read("h")},
       plain,
       true,
       true,
       "importFrom(vctrs, vec_c)\n"},
      {"a method registered",
       {def("f"), def("shared"), def("vec_c"), def("print.thing"), read("g"), read("h")},
       plain,
       false,
       true,
       "importFrom(vctrs, vec_c)\nexport(f)\nS3method(print, thing)\n"},
      {"a package imported whole",
       {def("f"), def("shared"), def("vec_c"), read("g"), read("h")},
       plain,
       true,
       true,
       "importFrom(vctrs, vec_c)\nexport(f)\nimport(rlang)\n"},
      {"an import taken away",
       {def("f"), def("shared"), def("vec_c"), read("g"), read("h")},
       "import(rlang)\nimportFrom(vctrs, vec_c)\nexport(f)\n",
       true,
       true,
       "importFrom(vctrs, vec_c)\nexport(f)\n"},
      {"a name imported no longer",
       {def("f"), def("shared"), read("g"), read("h")},
       plain,
       false,
       true,
       "export(f)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // As the project graph does, each input hands over its read names,
    // derived once per file.
    std::vector<ScopeFileInput> old_inputs;
    for (const TestFile &file : before) {
      old_inputs.push_back(input_of(file));
      old_inputs.back().facts = shared_scope_facts(*old_inputs.back().facts);
    }
    PathMap<std::string> namespace_texts;
    namespace_texts.emplace(Path("/w/p"), c.namespace_text);
    // Built once and passed to both the previous and the new scope, since sets are shared only
    // between scopes on the same structure object. This fits all rows, because no edit touches an
    // edge.
    const SharedSourceStructure structure = build_source_structure(old_inputs, {});
    const ProjectScope previous =
        build_project_scope(structure, old_inputs, namespace_texts, {}, {}, {});
    // The other files hand over the same objects; a.R's changed sets are new.
    std::vector<ScopeFileInput> new_inputs = old_inputs;
    const ScopeFileInput changed_input = input_of({"/w/p/R/a.R", "/w/p", c.a});
    const FileScopeFacts &changed = *changed_input.facts;
    // A copy of the old facts that still points to the old sets. What is not replaced below keeps
    // its address.
    FileScopeFacts a_facts = *old_inputs[0].facts;
    // Replaced only when the content differs. An equal set in a new object would look like a
    // change and spoil the check of what is shared.
    if (*changed.exports != *a_facts.exports) {
      a_facts.exports = changed.exports;
    }
    if (*changed.free_reads != *a_facts.free_reads) {
      a_facts.free_reads = changed.free_reads;
      // The read names were derived from the old reads. Clearing them makes `shared_scope_facts`
      // derive them again; otherwise the new scope would answer with the old names.
      a_facts.read_names = nullptr;
    }
    // Always a new object, even where the code is as it was. Rows that expect both sets to be kept
    // show that new events alone do not stop the sharing.
    a_facts.events = changed.events;
    new_inputs[0].facts = shared_scope_facts(std::move(a_facts));
    if (c.new_namespace_text != nullptr) {
      // `emplace` would leave the existing text in place, as the key is already there.
      namespace_texts.insert_or_assign(Path("/w/p"), c.new_namespace_text);
    }
    const ProjectScope reused =
        build_project_scope(structure, new_inputs, namespace_texts, {}, {}, {}, &previous);
    // Built without the structure or the previous scope, so nothing can carry over; this is the
    // reference for the other two.
    const ProjectScope fresh = build_project_scope(new_inputs, namespace_texts, {}, {});
    // The same from the facts alone, the paths and roots the structure's.
    std::vector<SharedFileScopeFacts> new_facts;
    // Facts carry no path, so they have to come in the order of the files in the structure.
    for (const ScopeFileInput &input : new_inputs) {
      new_facts.push_back(input.facts);
    }
    const ProjectScope from_facts =
        build_project_scope(structure, new_facts, namespace_texts, {}, {}, {}, &previous);
    // Includes `s.R`, whose view of the names it sources changes when the definitions of `a.R` do.
    for (const TestFile &file : before) {
      SCOPED_TRACE(file.path);
      EXPECT_EQ(answers_of(reused, Path(file.path)), answers_of(fresh, Path(file.path)));
      EXPECT_EQ(answers_of(from_facts, Path(file.path)), answers_of(fresh, Path(file.path)));
    }
    // `b.R` is not edited in any row, so its pointers show whether the package's sets were kept.
    const Path b("/w/p/R/b.R");
    for (const ProjectScope *scope : {&reused, &from_facts}) {
      // Compares the result of a pointer comparison with the expected flag, so keeping a set that
      // should have been rebuilt fails just as rebuilding one that should have been kept.
      EXPECT_EQ(scope->definition_views.at(b).package_names ==
                    previous.definition_views.at(b).package_names,
                c.same_scope);
      EXPECT_EQ(scope->read_views.at(b).package_reads == previous.read_views.at(b).package_reads,
                c.same_reads);
    }
    // One fact fewer than the structure has files, so the two cannot be paired up and the build
    // throws. This comes last because it spoils the list.
    new_facts.pop_back();
    EXPECT_THROW((void)build_project_scope(structure, new_facts, namespace_texts, {}, {}, {}),
                 InvariantError);
    // On another structure object, nothing is shared.
    const ProjectScope elsewhere = build_project_scope(
        build_source_structure(new_inputs, {}), new_inputs, namespace_texts, {}, {}, {}, &previous);
    // Holds even in the rows where the reads did not change: equal content is not enough when the
    // structure is another object.
    EXPECT_NE(elsewhere.read_views.at(b).package_reads, previous.read_views.at(b).package_reads);
    EXPECT_EQ(answers_of(elsewhere, b), answers_of(fresh, b));
  }
}

// A package with a NAMESPACE gets an entry for exports and S3 methods even when they are empty;
// one without a NAMESPACE gets none. The lookup by file hides this difference and gives empty sets
// for both.
TEST(ProjectScopeTest, ImportedPackagesAndMissingNamespace) {
  Workspace workspace;
  workspace.files = {{"/w/p/R/a.R", "/w/p", {}}, {"/w/q/R/b.R", "/w/q", {}}};
  workspace.namespace_texts.emplace(Path("/w/p"), "import(rlang)\n");
  const ProjectScope scope = workspace.build();
  EXPECT_EQ(names_of(*scope.imported_packages.at(Path("/w/p"))), (Names{"rlang"}));
  // `at` throws for a missing key, so this checks that the entry exists as well as that it is
  // empty.
  EXPECT_TRUE(scope.exported_names.at(Path("/w/p"))->empty());
  EXPECT_TRUE(scope.s3_methods.at(Path("/w/p"))->empty());
  EXPECT_FALSE(scope.exported_names.contains(Path("/w/q")));
  EXPECT_FALSE(scope.imported_packages.contains(Path("/w/q")));
  const VisibilityRefs a = scope_visibility_for_file(scope, Path("/w/p/R/a.R"));
  EXPECT_EQ(names_of(*a.imported_packages), (Names{"rlang"}));
  const VisibilityRefs b = scope_visibility_for_file(scope, Path("/w/q/R/b.R"));
  EXPECT_TRUE(b.exported_names->empty());
  EXPECT_TRUE(b.imported_packages->empty());
}

// Names and reads cross a source edge in opposite directions: the sourcing file sees the
// definitions of its target, and the target sees the reads of the file that sources it.
TEST(ProjectScopeTest, SourcedNamesAndSourcerReads) {
  Workspace workspace;
  workspace.files = {
      {"/w/p/R/a.R", "/w/p", {def("f"), read("z")}},
      {"/w/run.R", {}, {src("/w/p/R/a.R"), read("z"), read("w")}},
  };
  const ProjectScope scope = workspace.build();
  EXPECT_EQ(names_of(scope.definition_views.at(Path("/w/run.R")).sourced_names), (Names{"f"}));
  const ReadView &reads = scope.read_views.at(Path("/w/p/R/a.R"));
  // `w` is here although `a.R` neither defines nor reads it: all reads of the sourcing file count,
  // not only those that match a definition.
  EXPECT_EQ(names_of(reads.sourcer_reads), (Names{"w", "z"}));
  // Read by a sourcing file, so not private.
  EXPECT_TRUE(reads.private_reads.empty());

  // Files of one package reaching each other count in `sourced_names`.
  workspace.files = {{"/w/p/R/a.R", "/w/p", {src("/w/p/R/b.R")}},
                     {"/w/p/R/b.R", "/w/p", {def("g")}}};
  // The scope is a temporary that lives until the end of this statement, which is long enough
  // because `names_of` copies the names out.
  EXPECT_EQ(names_of(workspace.build().definition_views.at(Path("/w/p/R/a.R")).sourced_names),
            (Names{"g"}));
}

// A file's views are built when first read; threads that read them at
// once get the views that reading one by one gives, each built once.
TEST(ProjectScopeTest, ViewsReadFromManyThreadsAtOnceMatchViewsReadOneByOne) {
  Workspace workspace;
  workspace.files = {
      {"/w/p/R/a.R", "/w/p", {def("f"), read("g"), read("z")}},
      {"/w/p/R/b.R", "/w/p", {def("g"), read("f"), read("k")}},
      {"/w/run.R", {}, {src("/w/p/R/a.R"), read("z"), read("w")}},
      {"/w/p/tests/testthat/helper-a.R", {}, {def("h"), read("q")}},
      {"/w/p/tests/testthat/test-a.R", {}, {read("h"), read("f")}},
  };
  // Two scopes from the same files. Had the threads and the reference shared one scope, the
  // comparison would read back the very views it is meant to check.
  const ProjectScope one_by_one = workspace.build();
  const ProjectScope at_once = workspace.build();
  std::vector<Path> paths;
  for (const TestFile &file : workspace.files) {
    paths.emplace_back(file.path);
  }
  // One list for each thread, made before the threads start. Each thread appends only to its own,
  // so the lists need no lock.
  std::vector<std::vector<const DefinitionView *>> definitions(4);
  std::vector<std::vector<const ReadView *>> reads(4);
  {
    // A `jthread` joins when it is destroyed, so the end of this block waits for all four before
    // the results are read.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
      // `t` is captured by value because the loop changes it while the thread may still be
      // starting; the rest is shared by reference.
      threads.emplace_back([&, t] {
        for (std::size_t i = 0; i < paths.size(); ++i) {
          // Each thread starts at another file.
          const Path &path = paths[(i + t) % paths.size()];
          // Keeps the address, not a copy, so the check below can tell whether the threads met one
          // and the same view.
          definitions[t].push_back(&at_once.definition_views.at(path));
          reads[t].push_back(&at_once.read_views.at(path));
        }
      });
    }
  }
  for (std::size_t t = 0; t < 4; ++t) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // Repeats the order in which thread `t` visited the files: with `t` at 2, entry 0 belongs to
      // file 2 and entry 3 to file 0.
      const Path &path = paths[(i + t) % paths.size()];
      // The address a thread saw is the one a later read gives, so the view was neither built
      // twice nor moved.
      EXPECT_EQ(definitions[t][i], &at_once.definition_views.at(path)) << path.str();
      EXPECT_EQ(*definitions[t][i], one_by_one.definition_views.at(path)) << path.str();
      EXPECT_EQ(*reads[t][i], one_by_one.read_views.at(path)) << path.str();
    }
  }
  EXPECT_EQ(at_once.definition_views.size(), paths.size());
  EXPECT_FALSE(at_once.read_views.contains(Path("/w/other.R")));
  // An unknown file throws as it would in a standard map, so callers that are not sure ask
  // `contains` first.
  EXPECT_THROW((void)at_once.read_views.at(Path("/w/other.R")), std::out_of_range);
}

// Quotes are removed only as a pair around the name. A single backquote is one character and
// cannot be both ends, so it stays, while two in a row leave the empty name.
TEST(ProjectScopeTest, ReadNamesLoseEnclosingBackquotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"`my var`", "my var"}, {"``", ""}, {"`", "`"}, {"`a", "`a"}, {"a`", "a`"}, {"x", "x"}};
  for (const auto &[name, expected] : cases) {
    const ProjectScope scope = Workspace{{{"/w/p/R/a.R", "/w/p", {read(name)}}}}.build();
    EXPECT_EQ(names_of(*scope.read_views.at(Path("/w/p/R/a.R")).package_reads), (Names{expected}))
        << name;
  }
}

// The two lookups look along the edges in opposite directions, and a file the scope does not know
// gets empty answers.
TEST(ProjectScopeTest, FileViewsAndDefaults) {
  const ProjectScope scope = Workspace{{{"/w/pkg/R/u.R", "/w/pkg", {}},
                                        {"/w/run.R", {}, {src("/w/pkg/R/u.R"), src_unknown()}}}}
                                 .build();
  // What the script reaches. Its second, unknown source does not take away the target that is
  // known; it only marks the file as unresolved, as checked at the end.
  const FileScopeView run = scope_entries_for_file(scope, Path("/w/run.R"));
  EXPECT_EQ(text_of(*run.outside), (Paths{"/w/pkg/R/u.R"}));
  EXPECT_EQ(run.package, nullptr);
  // Who can see the package file: the script that sources it, and its own package, whose set
  // includes the file itself.
  const FileScopeView util = scope_entries_seeing_file(scope, Path("/w/pkg/R/u.R"));
  EXPECT_EQ(text_of(*util.outside), (Paths{"/w/run.R"}));
  EXPECT_EQ(text_of(*util.package), (Paths{"/w/pkg/R/u.R"}));

  const Path unknown("/w/elsewhere.R");
  const FileScopeView none = scope_entries_for_file(scope, unknown);
  EXPECT_TRUE(none.outside->empty());
  EXPECT_EQ(none.package, nullptr);
  // The view points at the caller's path and does not copy it, so the path has to outlive the
  // view. That is why `unknown` is a variable and not a temporary.
  EXPECT_EQ(none.path, &unknown);
  EXPECT_TRUE(scope_entries_seeing_file(scope, unknown).outside->empty());

  const VisibilityRefs empty = scope_visibility_for_file(scope, unknown);
  EXPECT_TRUE(empty.definitions->package_names->empty());
  EXPECT_TRUE(empty.reads->package_reads->empty());
  EXPECT_TRUE(empty.exported_names->empty());
  EXPECT_TRUE(empty.s3_methods->empty());
  EXPECT_TRUE(empty.imported_packages->empty());
  // A file nobody knows is not the same as a file with a source that could not be followed.
  EXPECT_FALSE(empty.unresolved);
  EXPECT_TRUE(scope_visibility_for_file(scope, Path("/w/run.R")).unresolved);
}

struct DefinersCase {
  const char *label;
  std::vector<TestFile> files;
  // A list and not a set, because the order counts: the file itself comes before what it sources.
  std::vector<std::string> expected;
};

// Each case starts at `/w/a.R` and looks for `f`. The search follows source edges to any depth,
// but not local ones, and has to end on a cycle.
TEST(ProjectScopeTest, DefinersInFile) {
  const std::vector<DefinersCase> cases = {
      {"own file first, then the sourced file",
       {{"/w/a.R", {}, {def("f"), src("/w/b.R")}}, {"/w/b.R", {}, {def("f")}}},
       {"/w/a.R", "/w/b.R"}},
      {"local source not followed",
       {{"/w/a.R", {}, {def("f"), src_local("/w/b.R")}}, {"/w/b.R", {}, {def("f")}}},
       {"/w/a.R"}},
      {"a cycle terminates",
       {{"/w/a.R", {}, {src("/w/b.R")}}, {"/w/b.R", {}, {def("f"), src("/w/a.R")}}},
       {"/w/b.R"}},
      {"through a chain, unknown files skipped",
       {{"/w/a.R", {}, {src("/w/missing.R"), src("/w/b.R")}},
        {"/w/b.R", {}, {src("/w/c.R")}},
        {"/w/c.R", {}, {def("f")}}},
       {"/w/c.R"}},
      {"nobody defines it", {{"/w/a.R", {}, {def("g")}}}, {}},
  };
  for (const DefinersCase &c : cases) {
    const ProjectScope scope = Workspace{c.files}.build();
    std::vector<std::string> found;
    for (const Path &path : definers_in_file(scope, Path("/w/a.R"), "f")) {
      found.push_back(path.str());
    }
    EXPECT_EQ(found, c.expected) << c.label;
  }
  // A start file that is not in the scope gives no definers.
  EXPECT_TRUE(definers_in_file(Workspace{}.build(), Path("/w/a.R"), "f").empty());
}

using Kind = DefinitionResolution::Kind;
using ReadsKind = ReadsResolution::Kind;

// One script with the answers of two lookups that differ in when they look: one at the end of the
// script, the other at each read.
struct EventOrderCase {
  const char *label;
  std::vector<Statement> script; // /w/s.R
  DefinitionResolution chain;    // sourced_chain_definitions of `f`
  ReadsResolution reads;         // unique_package_definition of `f`
};

// After `src("/w/a.R"), read("f"), def("f")` the name belongs to `s.R`, but the one read saw
// `a.R`. An unknown source makes the end state ambiguous wherever it stands, and a read only when
// it comes before it, as in `def("f"), read("f"), src_unknown()`, where the read is still bound to
// `s.R`.
TEST(ProjectScopeTest, EventOrderLookups) {
  // a.R and b.R define `f`, c.R only `g`; d.R defines `f` and sources
  // b.R, so its chain has two definers.
  const std::vector<TestFile> library = {{"/w/a.R", {}, {def("f")}},
                                         {"/w/b.R", {}, {def("f")}},
                                         {"/w/c.R", {}, {def("g")}},
                                         {"/w/d.R", {}, {def("f"), src("/w/b.R")}}};
  const auto defined = [](const char *path) { return DefinitionResolution::defined(Path(path)); };
  const auto reads_defined = [](const char *path) { return ReadsResolution::defined(Path(path)); };
  const std::vector<EventOrderCase> cases = {
      {"sourced definition",
       {src("/w/a.R"), read("f")},
       defined("/w/a.R"),
       reads_defined("/w/a.R")},
      {"own definition after the source",
       {src("/w/a.R"), read("f"), def("f")},
       defined("/w/s.R"),
       reads_defined("/w/a.R")},
      {"a later source replaces an earlier one",
       {src("/w/a.R"), src("/w/b.R"), read("f")},
       defined("/w/b.R"),
       reads_defined("/w/b.R")},
      {"a sourced chain with two definers",
       {src("/w/d.R"), read("f")},
       DefinitionResolution::ambiguous(),
       ReadsResolution::ambiguous()},
      {"a later own definition settles the end state",
       {src("/w/d.R"), read("f"), def("f")},
       defined("/w/s.R"),
       ReadsResolution::ambiguous()},
      {"an unknown source anywhere, even last",
       {def("f"), read("f"), src_unknown()},
       DefinitionResolution::ambiguous(),
       reads_defined("/w/s.R")},
      {"an unknown local source still counts",
       {src_unknown(), read("f")},
       DefinitionResolution::ambiguous(),
       ReadsResolution::ambiguous()},
      {"a local source changes nothing",
       {src_local("/w/a.R"), read("f")},
       DefinitionResolution::undefined(),
       ReadsResolution::undefined()},
      {"a source that does not define it",
       {src("/w/c.R")},
       DefinitionResolution::undefined(),
       ReadsResolution::no_reads()},
      {"read before and after the source",
       {read("f"), src("/w/a.R"), read("f")},
       defined("/w/a.R"),
       ReadsResolution::ambiguous()},
      {"both reads after the source",
       {src("/w/a.R"), read("f"), read("f")},
       defined("/w/a.R"),
       reads_defined("/w/a.R")},
      {"reads bound to two definers in turn",
       {src("/w/a.R"), read("f"), def("f"), read("f")},
       defined("/w/s.R"),
       ReadsResolution::ambiguous()},
      {"never defined",
       {read("f")},
       DefinitionResolution::undefined(),
       ReadsResolution::undefined()},
  };
  for (const EventOrderCase &c : cases) {
    // Starts from a fresh copy of the library each time, so the script of one case is not there in
    // the next.
    Workspace workspace{library};
    workspace.files.push_back({"/w/s.R", {}, c.script});
    const ProjectScope scope = workspace.build();
    EXPECT_EQ(sourced_chain_definitions(scope, Path("/w/s.R"), "f"), c.chain) << c.label;
    EXPECT_EQ(unique_package_definition(scope, Path("/w/s.R"), "f"), c.reads) << c.label;
  }
  // A script that is not in the scope: the end state is undefined, and the lookup over reads
  // reports that there are none, which it keeps apart from a read that finds no definition.
  const ProjectScope scope = Workspace{library}.build();
  EXPECT_EQ(sourced_chain_definitions(scope, Path("/w/none.R"), "f"),
            DefinitionResolution::undefined());
  EXPECT_EQ(unique_package_definition(scope, Path("/w/none.R"), "f"), ReadsResolution::no_reads());
}

// Unlike the lookup that gives one answer for all reads, this one answers for each read, named by
// its span.
TEST(ProjectScopeTest, DefinitionsBeforeEachRead) {
  const ProjectScope scope =
      Workspace{{{"/w/a.R", {}, {def("h")}}, {"/w/s.R", {}, {read("h"), src("/w/a.R"), read("h")}}}}
          .build();
  // Has the same target as the source statement of `s.R` above, so the events below describe that
  // same script with positions added.
  SourceEdgeKey edge;
  edge.target = Path("/w/a.R");
  // The read of `other` has no span and does no harm, because only reads of the name asked for
  // need one.
  const std::vector<SpannedTopLevelEvent> events = {
      {{TopLevelEvent::Read{"h"}}, cst::TextSpan{0, 3}},
      {{TopLevelEvent::Read{"other"}}, std::nullopt},
      {{TopLevelEvent::Source{edge}}, cst::TextSpan{4, 18}},
      {{TopLevelEvent::Read{"h"}}, cst::TextSpan{19, 22}},
  };
  // One answer for each read of `h`, in event order: nothing defines it before the source, and
  // `a.R` does after it.
  const std::vector<std::pair<cst::TextSpan, DefinitionResolution>> expected = {
      {cst::TextSpan{0, 3}, DefinitionResolution::undefined()},
      {cst::TextSpan{19, 22}, DefinitionResolution::defined(Path("/w/a.R"))},
  };
  EXPECT_EQ(definitions_before_read(scope, Path("/w/s.R"), "h", events), expected);

  // A read of `h` itself without a span cannot be named in the result, so the call throws instead
  // of dropping it.
  const std::vector<SpannedTopLevelEvent> unspanned = {{{TopLevelEvent::Read{"h"}}, std::nullopt}};
  EXPECT_THROW((void)definitions_before_read(scope, Path("/w/s.R"), "h", unspanned),
               InvariantError);
}

} // namespace
} // namespace orvex::project::scope
