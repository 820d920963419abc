// What one edit of a package file makes run again across the whole project
// graph, once every project-wide query has been asked: the edited file's
// facts, and of the project-wide queries only those that read a fact the
// edit changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using testing::kNowhere;
using testing::QueryRun;
using testing::Workspace;

void ask_every_query(Workspace &w, const std::vector<std::string> &files) {
  (void)workspace_project(w.db);
  (void)project_structure(w.db);
  (void)project_graph(w.db);
  (void)project_defs(w.db);
  (void)project_classes(w.db);
  (void)project_roxygen_topics(w.db);
  (void)project_reads(w.db);
  (void)reverse_source_edges(w.db);
  (void)package_usage(w.db);
  (void)project_promises(w.db);
  for (const std::string &file : files) {
    (void)visible_symbols(w.db, w[file]);
  }
}

constexpr QueryKind kProjectWide[] = {
    QueryKind::reverse_source_edges, QueryKind::workspace_project,
    QueryKind::project_graph,        QueryKind::project_defs,
    QueryKind::project_classes,      QueryKind::project_roxygen_topics,
    QueryKind::project_promises,     QueryKind::project_reads,
    QueryKind::visible_symbols,      QueryKind::package_usage,
    QueryKind::project_structure,    QueryKind::package_function_promises,
    QueryKind::package_code_files,
};

bool is_project_wide(const QueryRun &run) {
  return std::any_of(std::begin(kProjectWide), std::end(kProjectWide),
                     [&](QueryKind kind) { return query_id(kind) == run.query; });
}

// One edit (legend: the file and its new text, then the project-wide
// queries that run again, once per run).
struct EditCase {
  const char *name;
  std::string file;
  std::string text;
  std::vector<QueryKind> reruns;
};

TEST(GraphEdits, AnEditReachesOnlyTheProjectQueriesThatReadAFactItChanged) {
  const std::string a = "f <- function(x) g(x)\nh <- function(z) {\n  z + 1\n}\n";
  const std::string b = "g <- function(y) substitute(y)\n";
  const std::vector<EditCase> cases = {
      {"a body edit that changes no fact",
       "pkg/R/a.R",
       "f <- function(x) g(x)\nh <- function(z) {\n  z * 2 + 1\n}\n",
       {}},
      {"a call of another package in a body",
       "pkg/R/a.R",
       "f <- function(x) g(x)\nh <- function(z) {\n  vctrs::vec_c(z)\n}\n",
       // The qualified read is part of the scope, which is never compared, so
       // every visibility runs again too.
       {QueryKind::project_graph, QueryKind::visible_symbols, QueryKind::visible_symbols,
        QueryKind::package_usage}},
      {"a new definition",
       "pkg/R/a.R",
       a + "k <- 1\n",
       {QueryKind::project_graph, QueryKind::project_defs, QueryKind::project_promises,
        QueryKind::visible_symbols, QueryKind::visible_symbols}},
      {"a function that now also evaluates its parameter",
       "pkg/R/b.R",
       "g <- function(y) substitute(y) + y\n",
       {QueryKind::package_function_promises, QueryKind::project_promises}},
      {"a syntax error takes the file out of the project",
       "pkg/R/b.R",
       "g <- function(y) substitute(y\n",
       {QueryKind::workspace_project, QueryKind::reverse_source_edges, QueryKind::project_structure,
        QueryKind::project_graph, QueryKind::project_defs, QueryKind::project_classes,
        QueryKind::project_roxygen_topics, QueryKind::project_promises,
        QueryKind::package_function_promises, QueryKind::package_code_files,
        QueryKind::project_reads, QueryKind::package_usage, QueryKind::visible_symbols,
        QueryKind::visible_symbols}},
  };
  for (const EditCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.package("pkg");
    w.write("pkg/NAMESPACE", "export(f)\n");
    w.file("pkg/R/a.R", a);
    w.file("pkg/R/b.R", b);
    w.commit();
    const std::vector<std::string> files = {"pkg/R/a.R", "pkg/R/b.R"};
    ask_every_query(w, files);
    w.db.set_query_log_enabled(true);

    w.file(c.file, c.text);
    ask_every_query(w, files);
    std::vector<std::string> reruns;
    for (const QueryRun &run : w.db.take_query_log()) {
      if (is_project_wide(run)) {
        reruns.push_back(w.db.debug_name(run.query));
      } else {
        EXPECT_EQ(run.key, w[c.file].index())
            << run << ": a file-level query of another file ran again";
      }
    }
    std::vector<std::string> expected;
    for (const QueryKind kind : c.reruns) {
      expected.push_back(w.db.debug_name(query_id(kind)));
    }
    std::sort(reruns.begin(), reruns.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reruns, expected);
  }
}

// A file's read names are what the scope's read counts view: an edit that
// leaves its three read sets as they were keeps the object, so the
// package's counts are kept by identity; one that changes a read set
// derives them anew.
TEST(GraphEdits, AnEditKeepsTheReadNamesOfReadSetsItLeavesAsTheyWere) {
  struct ReadNamesCase {
    const char *name;
    std::string text;
    bool kept;
  };
  const std::string before = "f <- function(x) g(x)\n";
  const std::vector<ReadNamesCase> cases = {
      {"a new definition that reads nothing new", before + "k <- 1\n", true},
      {"a definition taken away", "", false},
      {"a new free read", "f <- function(x) g(x) + h\n", false},
      {"a new qualified read", before + "k <- vctrs::vec_c\n", false},
      {"a body edit", "f <- function(x) g(x + 1)\n", true},
  };
  for (const ReadNamesCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w(kNowhere);
    w.file("pkg/R/a.R", before);
    w.commit();
    const project::scope::SharedReadNames was =
        incremental::file_scope_facts(w.db, w["pkg/R/a.R"])->read_names;
    w.file("pkg/R/a.R", c.text);
    const project::scope::FileScopeFacts &now =
        *incremental::file_scope_facts(w.db, w["pkg/R/a.R"]);
    EXPECT_EQ(now.read_names == was, c.kept);
    EXPECT_EQ(*now.read_names, project::scope::stripped_read_names(
                                   now.free_reads, now.qualified_reads, now.use_only_reads));
  }
}

// Once a file is being edited, bringing every project-wide query up to date
// after another edit of it looks at the reads that can have changed, not
// at a few reads of each of the package's files; and what it answers is
// what a database built afresh on the same texts answers.
TEST(GraphEdits, AnEditOfTheFileBeingEditedIsNotCheckedAgainstEveryFile) {
  constexpr int kFiles = 300;
  Workspace w(kNowhere);
  std::vector<std::string> files;
  for (int file = 0; file < kFiles; ++file) {
    files.push_back("pkg/R/f" + std::to_string(file) + ".R");
    w.file(files.back(),
           "f" + std::to_string(file) + " <- function(x) x + " + std::to_string(file) + "\n");
  }
  w.commit();
  const std::vector<std::string> asked = {files[0], files[1]};
  ask_every_query(w, asked);

  struct Step {
    const char *name;
    std::string text;
  };
  const std::vector<Step> steps = {
      {"a body edit, the file's first", "f0 <- function(x) x * 2\n"},
      {"a body edit", "f0 <- function(x) x * 3\n"},
      {"a comment", "# note\nf0 <- function(x) x * 3\n"},
      {"a new definition", "# note\nf0 <- function(x) x * 3\nextra <- f1\n"},
      {"the definition taken away", "# note\nf0 <- function(x) x * 3\n"},
  };
  for (std::size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE(steps[step].name);
    w.file(files[0], steps[step].text);
    const std::uint64_t before = w.db.dependency_checks();
    ask_every_query(w, asked);
    if (step > 0) {
      EXPECT_LT(w.db.dependency_checks() - before, static_cast<std::uint64_t>(kFiles));
    }
    // Registered in the same order, so that the files have the same ids.
    Workspace fresh(kNowhere);
    fresh.file(files[0], steps[step].text);
    for (std::size_t file = 1; file < files.size(); ++file) {
      fresh.file(files[file],
                 "f" + std::to_string(file) + " <- function(x) x + " + std::to_string(file) + "\n");
    }
    fresh.commit();
    EXPECT_EQ(workspace_project(w.db), workspace_project(fresh.db));
    EXPECT_EQ(project_defs(w.db), project_defs(fresh.db));
    EXPECT_EQ(project_reads(w.db), project_reads(fresh.db));
    EXPECT_EQ(visible_symbols(w.db, w[files[1]]).visible_names.contains("extra"),
              visible_symbols(fresh.db, fresh[files[1]]).visible_names.contains("extra"));
  }
}

// The scope's answers for one file that come from the project's structure:
// its package's members, its package's completeness, the files it reaches
// and that reach it outside its package, and whether its chains meet an
// edge that cannot be followed.
struct StructureAnswers {
  std::set<Path> package;
  bool complete = true;
  std::set<Path> reaches;
  std::set<Path> reached_by;
  bool unresolved = false;
  friend bool operator==(const StructureAnswers &, const StructureAnswers &) = default;
};

std::set<Path> sorted_paths(const project::scope::PathSet *paths) {
  return paths == nullptr ? std::set<Path>() : std::set<Path>(paths->begin(), paths->end());
}

StructureAnswers structure_answers(IncrementalDb &db, const Path &path) {
  const ProjectScope &scope = project_graph(db);
  return {sorted_paths(project::scope::scope_file_entry(scope, path)),
          project::scope::scope_package_complete(scope, path),
          sorted_paths(project::scope::scope_entries_for_file(scope, path).outside),
          sorted_paths(project::scope::scope_entries_seeing_file(scope, path).outside),
          project::scope::scope_visibility_for_file(scope, path).unresolved};
}

// `text` with each `@` replaced by the number of `file`.
std::string numbered(std::string text, std::size_t file) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
    text.replace(at, 1, std::to_string(file));
  }
  return text;
}

// The same numbers below the bounds asked, run after run, from one seed.
class Random {
public:
  explicit Random(std::uint32_t seed) : seed_(seed) {}
  std::uint32_t operator()(std::uint32_t bound) {
    seed_ = seed_ * 1103515245U + 12345U;
    return (seed_ >> 16) % bound;
  }

private:
  std::uint32_t seed_;
};

// Where the scope's event-order lookups resolve each of a few names read
// or defined by the edited texts, in one file.
std::vector<std::string> resolutions(IncrementalDb &db, const Path &path) {
  const ProjectScope &scope = project_graph(db);
  std::vector<std::string> answers;
  for (const char *name : {"f0", "f1", "g", "g1", "h", "k1", "x", "shared"}) {
    const project::scope::DefinitionResolution after =
        project::scope::sourced_chain_definitions(scope, path, name);
    const project::scope::ReadsResolution reads =
        project::scope::unique_package_definition(scope, path, name);
    std::string answer = std::string(name) + " " + std::to_string(static_cast<int>(after.kind)) +
                         " " + after.path.str() + " " +
                         std::to_string(static_cast<int>(reads.kind)) + " " + reads.path.str();
    for (const Path &definer : project::scope::definers_in_file(scope, path, name)) {
      answer += " " + definer.str();
    }
    answers.push_back(std::move(answer));
  }
  return answers;
}

// Every project-wide answer of `w` equals that of `fresh`, a database built
// afresh on the same texts, and so does every per-file answer of the
// files at `paths`, members or not.
void expect_answers_as_afresh(Workspace &w, Workspace &fresh,
                              const std::vector<std::string> &paths) {
  ASSERT_EQ(workspace_project(w.db), workspace_project(fresh.db));
  EXPECT_EQ(project_defs(w.db), project_defs(fresh.db));
  EXPECT_EQ(project_reads(w.db), project_reads(fresh.db));
  EXPECT_EQ(project_promises(w.db), project_promises(fresh.db));
  EXPECT_EQ(package_usage(w.db), package_usage(fresh.db));
  for (const std::string &path : paths) {
    EXPECT_EQ(visible_symbols(w.db, w[path]), visible_symbols(fresh.db, fresh[path])) << path;
    const project::scope::FileScopeFacts &facts = *incremental::file_scope_facts(w.db, w[path]);
    const project::scope::FileScopeFacts &fresh_facts =
        *incremental::file_scope_facts(fresh.db, fresh[path]);
    EXPECT_EQ(facts, fresh_facts) << path;
    // Equality leaves out the read names, which a recomputed value may
    // keep from its previous one: they must still be those of its sets.
    EXPECT_EQ(*facts.read_names, *fresh_facts.read_names) << path;
    EXPECT_EQ(*facts.read_names, project::scope::stripped_read_names(
                                     facts.free_reads, facts.qualified_reads, facts.use_only_reads))
        << path;
    EXPECT_EQ(structure_answers(w.db, w.path(path)), structure_answers(fresh.db, fresh.path(path)))
        << path;
    EXPECT_EQ(resolutions(w.db, w.path(path)), resolutions(fresh.db, fresh.path(path))) << path;
  }
}

// Random edits of `count` files, each taking one of `variants` (`@` stands
// for the file's number) in turn, half of them to the first two files:
// after each, every project-wide answer equals that of a database built
// afresh on the same texts. With `package_files` (relative path to text,
// DESCRIPTION and NAMESPACE say) the files are on disk in a package
// directory, and the fresh database reads the same directory. With
// `namespace_variants` as well, about one step in four instead rewrites
// `pkg/NAMESPACE` as one of them, which the database reads again as the
// server does when the file changes on disk.
void expect_edits_answer_as_afresh(const std::vector<std::string> &variants,
                                   const std::function<std::string(std::size_t)> &path_of,
                                   std::size_t count,
                                   const std::map<std::string, std::string> &package_files = {},
                                   const std::vector<std::string> &namespace_variants = {}) {
  const auto text_of = [&](std::size_t file, std::size_t variant) {
    return numbered(variants[variant], file);
  };
  std::vector<std::size_t> current(count, 0);
  std::optional<Workspace> on_disk;
  if (!package_files.empty()) {
    on_disk.emplace();
    for (const auto &[relative, text] : package_files) {
      on_disk->write(relative, text);
    }
  }
  Workspace nowhere(kNowhere);
  Workspace &w = on_disk ? *on_disk : nowhere;
  for (std::size_t file = 0; file < count; ++file) {
    w.file(path_of(file), text_of(file, 0));
  }
  w.commit();
  Random next(12345);
  for (int step = 0; step < 80; ++step) {
    std::string edit;
    if (on_disk && !namespace_variants.empty() && next(4) == 0) {
      const std::string &text =
          namespace_variants[next(static_cast<std::uint32_t>(namespace_variants.size()))];
      w.write("pkg/NAMESPACE", text);
      ide::set_package_texts(w.db, ide::read_package_texts(w.path("pkg")));
      edit = "pkg/NAMESPACE as " + text;
    } else {
      const std::size_t file = next(2) == 0 ? next(2) : next(static_cast<std::uint32_t>(count));
      current[file] = next(static_cast<std::uint32_t>(variants.size()));
      w.file(path_of(file), text_of(file, current[file]));
      edit = path_of(file) + " as " + text_of(file, current[file]);
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + edit);
    std::optional<Workspace> fresh_on_disk;
    if (on_disk) {
      fresh_on_disk.emplace(Workspace::SameDirectory{}, w);
    }
    Workspace fresh_nowhere(kNowhere);
    Workspace &fresh = on_disk ? *fresh_on_disk : fresh_nowhere;
    for (std::size_t other = 0; other < count; ++other) {
      fresh.file(path_of(other), text_of(other, current[other]));
    }
    fresh.commit();
    std::vector<std::string> paths;
    for (std::size_t other = 0; other < count; ++other) {
      paths.push_back(path_of(other));
    }
    expect_answers_as_afresh(w, fresh, paths);
  }
}

// Edits of several files in any order, some files edited again and again,
// others once: after each, every project-wide answer equals that of a
// database built afresh on the same texts.
TEST(GraphEdits, EditsInAnyOrderAnswerAsADatabaseBuiltAfresh) {
  // The texts a file takes: definitions that come and go, reads of another
  // file's names, a syntax error.
  const std::vector<std::string> variants = {
      "f@ <- function(x) x + 1\n",
      "f@ <- function(x) x * 2\n# note\n",
      "f@ <- function(x, y) g3(x)\n",
      "f@ <- function(x) x\nk@ <- f1(2)\n",
      "f@ <- function(x) {\n  vctrs::vec_c(x)\n}\n",
      "g@ <- function(x) substitute(x)\n",
      "f@ <- function(x) x +\n",
  };
  expect_edits_answer_as_afresh(
      variants, [](std::size_t file) { return "pkg/R/f" + std::to_string(file) + ".R"; }, 12);
}

// The same for names that several files define, as functions that take
// their argument unforced or not, with no parameters, twice in one file,
// or as no function at all, so that a later file's definition replaces an
// earlier one's in turn.
TEST(GraphEdits, EditsOfNamesSharedByFilesAnswerAsADatabaseBuiltAfresh) {
  const std::vector<std::string> variants = {
      "g <- function(y) substitute(y)\n",
      "g <- 1\n",
      "f@ <- function(x) g(x)\n",
      "g <- function(y) y\nk@ <- 2\n",
      "h <- function(z) g(z)\ng <- function() 1\n",
      "f@ <- function(x) h(x)\nh <- 2\n",
      "h <- function(z, ...) quote(z)\n",
      "g <- function(y) substitute(y) +\n",
      "g <- function(y) y\ng <- function(y) substitute(y)\nn@ <- NULL\n",
  };
  expect_edits_answer_as_afresh(
      variants, [](std::size_t file) { return "pkg/R/f" + std::to_string(file) + ".R"; }, 6);
}

// The same for many names that files of a package take from one another at
// once, as functions that take their argument unforced and as values, so
// that one edit moves more names than the package's promises look up one
// by one, beside edits that move one or two.
TEST(GraphEdits, EditsOfManyNamesAtOnceAnswerAsADatabaseBuiltAfresh) {
  std::string as_values;
  std::string as_functions;
  for (int name = 0; name < 20; ++name) {
    as_values += "n" + std::to_string(name) + " <- " + std::to_string(name) + "\n";
    as_functions += "n" + std::to_string(name) + " <- function(x) substitute(x)\n";
  }
  const std::vector<std::string> variants = {
      "f@ <- function(x) n3(x)\n",
      as_values,
      as_functions,
      as_values + "f@ <- function(y) n3(y)\n",
      "n3 <- function(z) quote(z)\nk@ <- 1\n",
      "n3 <- 2\nf@ <- function(x) n4(x)\n",
      "f@ <- function(x) x +\n",
  };
  expect_edits_answer_as_afresh(
      variants, [](std::size_t file) { return "pkg/R/f" + std::to_string(file) + ".R"; }, 5,
      {{"pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\n"}, {"pkg/NAMESPACE", "export(f1)\n"}});
}

// The same for a function that a later file replaces by a value, beside
// functions that forward their argument to it or leave it unevaluated
// themselves: edits that change what a function does with its parameter
// and no name, while the replaced function's propagation is the one that
// holds.
TEST(GraphEdits, EditsBesideAReplacedFunctionAnswerAsADatabaseBuiltAfresh) {
  const std::vector<std::string> variants = {
      "f <- function(y) substitute(y)\n",
      "f <- 1\n",
      "g@ <- function(x) f(x)\n",
      "g@ <- function(x) substitute(x)\n",
      "g@ <- function(x) x\n",
  };
  expect_edits_answer_as_afresh(
      variants, [](std::size_t file) { return "pkg/R/f" + std::to_string(file) + ".R"; }, 4,
      {{"pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\n"}, {"pkg/NAMESPACE", "export(f)\n"}});
}

// Steps that change what a function does with its parameter and no name,
// beside a function that a later file replaces by a value (so the package's
// promises are propagated over the last seeds), then the value taken away:
// after each, every answer equals that of a database built afresh.
TEST(GraphEdits, SeedEditsBesideAReplacedFunctionAnswerAsADatabaseBuiltAfresh) {
  const std::vector<std::string> paths = {"pkg/R/a.R", "pkg/R/b.R", "pkg/R/c.R"};
  std::map<std::string, std::string> texts = {{"pkg/R/a.R", "f <- function(y) substitute(y)\n"},
                                              {"pkg/R/b.R", "f <- 1\n"},
                                              {"pkg/R/c.R", "g <- function(x) f(x)\n"}};
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"pkg/R/c.R", "g <- function(x) substitute(x)\n"},
      {"pkg/R/c.R", "g <- function(x) f(x)\n"},
      {"pkg/R/c.R", "g <- function(x) x\n"},
      {"pkg/R/b.R", "h <- 1\n"},
      {"pkg/R/c.R", "g <- function(x) f(x)\n"},
      {"pkg/R/b.R", "f <- 1\n"},
  };
  Workspace w;
  w.package("pkg");
  for (const std::string &path : paths) {
    w.file(path, texts[path]);
  }
  w.commit();
  for (const auto &[path, text] : steps) {
    SCOPED_TRACE(path + " as " + text);
    texts[path] = text;
    w.file(path, text);
    Workspace fresh(Workspace::SameDirectory{}, w);
    for (const std::string &other : paths) {
      fresh.file(other, texts[other]);
    }
    fresh.commit();
    expect_answers_as_afresh(w, fresh, paths);
  }
}

// The same for scripts and package files that source one another, with
// edges that come and go, lead nowhere or form cycles, so that the
// structure the scopes share is rebuilt and kept in turn.
TEST(GraphEdits, EditsOfSourceEdgesAnswerAsADatabaseBuiltAfresh) {
  const std::vector<std::string> variants = {
      "f@ <- function(x) x + 1\n",        "source(\"s1.R\")\nf@ <- function(x) g1(x)\n",
      "source(\"s2.R\")\nk@ <- f1(2)\n",  "g@ <- 1\nsource(\"s0.R\")\n",
      "source(\"missing.R\")\nf@ <- 2\n", "source(\"../s3.R\")\nh@ <- f0\n",
      "f@ <- function(x) x +\n",
  };
  expect_edits_answer_as_afresh(
      variants,
      [](std::size_t file) {
        return (file % 3 == 2 ? "pkg/R/s" : "s") + std::to_string(file) + ".R";
      },
      8);
}

// The same in a package, whose files share its name sets and read counts:
// names added and taken away again, one name that two files define, reads
// that come and go, declared globals, a file that leaves the project and
// comes back, under a NAMESPACE whose exports follow the definitions
// (a pattern) and under one whose exports do not.
TEST(GraphEdits, EditsInAPackageAnswerAsADatabaseBuiltAfresh) {
  const std::vector<std::string> variants = {
      "f@ <- function(x) x + 1\n",
      "f@ <- function(x) x + 1\nk@ <- 2\n",
      "g <- function(y) y\nf@ <- 1\n",
      "g <- 1\nutils::globalVariables(\"gv\")\n",
      "f@ <- function(x) gv + g(x) + k1\n",
      "exported_@ <- function() vec_c(1)\n",
      "f@ <- function(x) x +\n",
  };
  for (const std::string namespace_text :
       {"exportPattern(\"^exported_\")\nexport(f1)\nimportFrom(vctrs, vec_c)\n",
        "export(f1, g)\nimport(vctrs)\n"}) {
    SCOPED_TRACE(namespace_text);
    expect_edits_answer_as_afresh(
        variants, [](std::size_t file) { return "pkg/R/f" + std::to_string(file) + ".R"; }, 6,
        {{"pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\n"}, {"pkg/NAMESPACE", namespace_text}});
  }
}

// The same with the NAMESPACE rewritten between the edits of the files:
// exports, S3 method registrations, names and whole packages imported come
// and go, beside edits that only add or take away a top-level binding.
TEST(GraphEdits, EditsOfTheNamespaceAnswerAsADatabaseBuiltAfresh) {
  const std::vector<std::string> variants = {
      "f@ <- function(x) x + 1\n",
      "f@ <- function(x) x + 1\nk@ <- 2\n",
      "print.thing <- function(x, ...) x\nf@ <- 1\n",
      "f@ <- function(x) vec_c(x) + abort\n",
      "exported_@ <- function() 1\n",
  };
  const std::vector<std::string> namespace_variants = {
      "export(f1)\n",
      "export(f1, f2)\nS3method(print, thing)\n",
      "exportPattern(\"^exported_\")\nimportFrom(vctrs, vec_c)\n",
      "export(f1)\nimport(rlang)\n",
      "export(f1)\nimport(rlang)\nimportFrom(vctrs, vec_c)\nS3method(print, thing)\n",
  };
  expect_edits_answer_as_afresh(
      variants, [](std::size_t file) { return "pkg/R/f" + std::to_string(file) + ".R"; }, 5,
      {{"pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\n"}, {"pkg/NAMESPACE", "export(f1)\n"}},
      namespace_variants);
}

// Files that leave the project and come back and move between two packages
// and a folder of scripts, between edits that only add or take away a
// top-level binding and rewrites of the first package's NAMESPACE: after
// each, every answer equals that of a database built afresh on the same
// files. Every path a file can take is registered first, in one order, so
// that both databases give each path the same id.
TEST(GraphEdits, FilesMovingBetweenPackagesAnswerAsADatabaseBuiltAfresh) {
  const std::vector<std::string> places = {"pkg/R/", "pkg2/R/", "scripts/"};
  const std::vector<std::string> variants = {
      "f@ <- function(x) x + 1\n",
      "f@ <- function(x) x + 1\nk@ <- 2\n",
      "f@ <- function(x) x + 1\nshared <- g(k1)\n",
      "g <- function(y) y\nf@ <- function(x) h(x)\n",
      "source(\"x0.R\")\nf@ <- g1\n",
  };
  const std::vector<std::string> namespace_variants = {
      "export(f1)\n",
      "exportPattern(\"^f\")\nimportFrom(vctrs, vec_c)\n",
      "export(f1, k1)\nimport(rlang)\nS3method(print, thing)\n",
  };
  constexpr std::size_t kFiles = 6;
  const auto path_of = [&](std::size_t file, std::size_t place) {
    return places[place] + "x" + std::to_string(file) + ".R";
  };
  const auto text_of = [&](std::size_t file, std::size_t variant) {
    return numbered(variants[variant], file);
  };
  struct Slot {
    std::size_t place = 0;
    std::size_t variant = 0;
    bool member = true;
  };
  std::vector<Slot> slots(kFiles);
  // The text each registered path holds, member or not.
  std::map<std::string, std::string> texts;
  std::vector<std::string> every_path;
  for (std::size_t place = 0; place < places.size(); ++place) {
    for (std::size_t file = 0; file < kFiles; ++file) {
      every_path.push_back(path_of(file, place));
    }
  }
  Workspace w;
  w.package("pkg");
  w.package("pkg2", "Package: pkg2\nVersion: 1.0\n");
  w.write("pkg/NAMESPACE", namespace_variants[0]);
  w.write("pkg2/NAMESPACE", "exportPattern(\"^k\")\n");
  for (std::size_t file = 0; file < kFiles; ++file) {
    slots[file].place = file % places.size();
  }
  for (const std::string &path : every_path) {
    texts[path] = text_of(0, 0);
  }
  for (std::size_t file = 0; file < kFiles; ++file) {
    texts[path_of(file, slots[file].place)] = text_of(file, 0);
  }
  for (const std::string &path : every_path) {
    w.file(path, texts[path], false);
  }
  for (std::size_t file = 0; file < kFiles; ++file) {
    w.file(path_of(file, slots[file].place), texts[path_of(file, slots[file].place)]);
  }
  w.commit();
  Random next(4242);
  for (int step = 0; step < 80; ++step) {
    std::string edit;
    const std::size_t file = next(kFiles);
    Slot &slot = slots[file];
    const std::string old_path = path_of(file, slot.place);
    switch (next(8)) {
    case 0: {
      const std::string &text =
          namespace_variants[next(static_cast<std::uint32_t>(namespace_variants.size()))];
      w.write("pkg/NAMESPACE", text);
      ide::set_package_texts(w.db, ide::read_package_texts(w.path("pkg")));
      edit = "pkg/NAMESPACE as " + text;
      break;
    }
    case 1: {
      slot.place = (slot.place + 1 + next(2)) % places.size();
      const std::string new_path = path_of(file, slot.place);
      if (slot.member) {
        w.remove(old_path);
      }
      texts[new_path] = text_of(file, slot.variant);
      w.file(new_path, texts[new_path], slot.member);
      w.commit();
      edit = old_path + " moved to " + new_path;
      break;
    }
    case 2:
      slot.member = !slot.member;
      if (slot.member) {
        w.file(old_path, texts[old_path]);
      } else {
        w.remove(old_path);
      }
      w.commit();
      edit = old_path + (slot.member ? " added" : " removed");
      break;
    default:
      slot.variant = next(static_cast<std::uint32_t>(variants.size()));
      texts[old_path] = text_of(file, slot.variant);
      w.file(old_path, texts[old_path], slot.member);
      edit = old_path + " as " + texts[old_path];
      break;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + edit);
    Workspace fresh(Workspace::SameDirectory{}, w);
    for (const std::string &path : every_path) {
      fresh.file(path, texts[path], false);
    }
    for (std::size_t other = 0; other < kFiles; ++other) {
      if (slots[other].member) {
        const std::string path = path_of(other, slots[other].place);
        fresh.file(path, texts[path]);
      }
    }
    fresh.commit();
    expect_answers_as_afresh(w, fresh, every_path);
  }
}

} // namespace
} // namespace orvex::project_graph
