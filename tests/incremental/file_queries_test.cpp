// The file-level queries inside the database: what each edit makes run
// again (read from the query log), shared values handed to every reader,
// and the inputs each query takes from the file (its path, its DESCRIPTION).
#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/incremental/database.hpp"
#include "src/incremental/file_queries.hpp"

namespace orvex::incremental {
namespace {

/// Asks for every file-level query of `file`.
void ask_all(IncrementalDb &db, SourceFile file) {
  (void)parsed_document(db, file);
  (void)line_index(db, file);
  (void)semantic_model(db, file);
  (void)control_flow(db, file);
  (void)file_exports(db, file);
  (void)file_free_reads(db, file);
  (void)file_qualified_reads(db, file);
  (void)file_use_only_reads(db, file);
  (void)file_def_sites(db, file);
  (void)file_class_defs(db, file);
  (void)file_roxygen_topics(db, file);
  (void)file_promise_seeds(db, file);
  (void)loaded_names(db, file);
  (void)package_references(db, file);
  (void)source_edges(db, file);
  (void)top_level_events(db, file);
}

/// The queries that ran since the log was last taken.
std::set<IngredientId> queries_run(IncrementalDb &db) {
  std::set<IngredientId> queries;
  for (const QueryRun &run : db.take_query_log()) {
    queries.insert(run.query);
  }
  return queries;
}

constexpr std::string_view kCode = "library(dplyr)\n"
                                   "# a comment\n"
                                   "f <- function(x) {\n"
                                   "  y <- x + 1\n"
                                   "  dplyr::filter(y, z)\n"
                                   "}\n";

// Every empty file holds the one tree, model, control flow and line index
// of the empty text; a file with only white space has a tree of its own
// (its tokens have positions), and an edit out of or back into the empty
// text moves a file off or onto the shared values without touching others.
TEST(FileQueries, EmptyFilesShareTheirValuesAndAnEditMovesOneFileOnly) {
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file("/nonexistent-orvex/a.R", std::string());
  const SourceFile b = db.upsert_source_file("/nonexistent-orvex/b.R", std::string());
  const SourceFile blank = db.upsert_source_file("/nonexistent-orvex/c.R", std::string(" \n\t\n"));
  const auto shares_with_b = [&](SourceFile file) {
    return parsed_document(db, file).tree == parsed_document(db, b).tree &&
           &semantic_model(db, file) == &semantic_model(db, b) &&
           &control_flow(db, file) == &control_flow(db, b) &&
           &line_index(db, file) == &line_index(db, b);
  };
  EXPECT_TRUE(shares_with_b(a));
  EXPECT_NE(parsed_document(db, blank).tree, parsed_document(db, b).tree);
  EXPECT_NE(&semantic_model(db, blank), &semantic_model(db, b));
  EXPECT_EQ(line_index(db, blank).line_starts().size(), 3U);

  db.upsert_source_file("/nonexistent-orvex/a.R", std::string(kCode));
  EXPECT_FALSE(shares_with_b(a));
  EXPECT_TRUE(file_exports(db, a)->contains("f"));
  EXPECT_TRUE(file_exports(db, b)->empty());
  EXPECT_EQ(parsed_document(db, b).root().span().end, 0U);
  EXPECT_EQ(line_index(db, b).line_starts().size(), 1U);

  db.upsert_source_file("/nonexistent-orvex/a.R", std::string());
  EXPECT_TRUE(shares_with_b(a));
  EXPECT_TRUE(file_exports(db, a)->empty());
  EXPECT_TRUE(parsed_document(db, a).diagnostics.empty());
}

// The seventeen queries asked run once each; a database whose files are
// analysed again after edits runs besides them the file's code and its
// model, which the code's facts read, and one that analyses each file once
// runs neither.
TEST(FileQueries, EveryQueryRunsOnceAndLogsItsFile) {
  struct Case {
    Revisits revisits;
    std::size_t runs;
  };
  for (const Case &c : {Case{Revisits::AfterEdits, 19}, Case{Revisits::None, 17}}) {
    SCOPED_TRACE(c.runs);
    IncrementalDatabase db(lexically_normal_path, c.revisits);
    const SourceFile file = db.upsert_source_file("/nonexistent-orvex/a.R", std::string(kCode));
    db.set_query_log_enabled(true);
    ask_all(db, file);
    (void)file_global_declarations(db, file);
    const auto log = db.take_query_log();
    EXPECT_EQ(log.size(), c.runs);
    std::set<IngredientId> distinct;
    for (const QueryRun &run : log) {
      EXPECT_EQ(run.key, file.index()) << run;
      distinct.insert(run.query);
    }
    EXPECT_EQ(distinct.size(), log.size()) << "each query runs once";
    EXPECT_EQ(distinct.contains(query_id(QueryKind::file_code)),
              c.revisits == Revisits::AfterEdits);
    EXPECT_EQ(distinct.contains(query_id(QueryKind::code_model)),
              c.revisits == Revisits::AfterEdits);
    ask_all(db, file);
    EXPECT_TRUE(db.take_query_log().empty()) << "nothing changed, so nothing runs";
  }
}

TEST(FileQueries, AnEditThatLeavesTheModelEqualStopsAtTheModel) {
  IncrementalDatabase db;
  const SourceFile file = db.upsert_source_file("/nonexistent-orvex/a.R", std::string(kCode));
  ask_all(db, file);
  db.set_query_log_enabled(true);
  std::string edited(kCode);
  edited.replace(edited.find("a comment"), 9, "b comment");
  db.upsert_source_file("/nonexistent-orvex/a.R", edited);
  ask_all(db, file);
  const auto ran = queries_run(db);
  EXPECT_TRUE(ran.contains(query_id(QueryKind::parsed_document)));
  EXPECT_TRUE(ran.contains(query_id(QueryKind::semantic_model)));
  for (const QueryKind reader :
       {QueryKind::file_exports, QueryKind::file_free_reads, QueryKind::file_qualified_reads,
        QueryKind::file_use_only_reads, QueryKind::loaded_names}) {
    EXPECT_FALSE(ran.contains(query_id(reader))) << db.debug_name(query_id(reader));
  }
}

// An edit inside a roxygen block that runs no code, and one that takes it
// back: the model moves, but the file's code is the one read before, so no
// fact of the code is read again.
TEST(FileQueries, ADocumentationEditStopsAtTheFileCode) {
  const std::string base = "#' Adds one\n"
                           "#' @param x A value.\n"
                           "f <- function(x) x + 1\n"
                           "utils::globalVariables(\"g\")\n";
  IncrementalDatabase db;
  const SourceFile file = db.upsert_source_file("/nonexistent-orvex/a.R", base);
  ask_all(db, file);
  (void)file_global_declarations(db, file);
  db.set_query_log_enabled(true);
  for (const std::string &text : {"#' Adds  one\n" + base.substr(12), base}) {
    db.upsert_source_file("/nonexistent-orvex/a.R", text);
    ask_all(db, file);
    (void)file_global_declarations(db, file);
    const auto ran = queries_run(db);
    EXPECT_TRUE(ran.contains(query_id(QueryKind::file_code)));
    EXPECT_TRUE(ran.contains(query_id(QueryKind::code_model)));
    for (const QueryKind reader :
         {QueryKind::file_exports, QueryKind::file_free_reads, QueryKind::file_qualified_reads,
          QueryKind::file_use_only_reads, QueryKind::file_def_sites, QueryKind::loaded_names,
          QueryKind::file_promise_seeds, QueryKind::file_global_declarations,
          QueryKind::source_edges, QueryKind::top_level_events}) {
      EXPECT_FALSE(ran.contains(query_id(reader))) << db.debug_name(query_id(reader));
    }
  }
}

// One edit of a text: the first occurrence of `from` replaced by `to`.
struct TextStep {
  std::string_view from;
  std::string_view to;
};

// Applies `steps` to `base` one after another in a database of kind
// `edited`, and after each compares the model and the code's facts with
// those of a database of kind `first` that sees the text first.
void expect_edits_give_fresh_facts(const std::string &base, std::span<const TextStep> steps,
                                   Revisits edited, Revisits first) {
  IncrementalDatabase db(lexically_normal_path, edited);
  std::string text = base;
  const SourceFile file = db.upsert_source_file("/nonexistent-orvex/a.R", text);
  ask_all(db, file);
  for (const TextStep &step : steps) {
    const std::size_t at = text.find(step.from);
    ASSERT_NE(at, std::string::npos) << step.from;
    text.replace(at, step.from.size(), step.to);
    SCOPED_TRACE(text);
    (void)db.upsert_source_file("/nonexistent-orvex/a.R", text);
    IncrementalDatabase fresh(lexically_normal_path, first);
    const SourceFile again = fresh.upsert_source_file("/nonexistent-orvex/a.R", text);
    EXPECT_TRUE(semantic_model(db, file) == semantic_model(fresh, again));
    EXPECT_TRUE(control_flow(db, file) == control_flow(fresh, again));
    EXPECT_EQ(file_promise_seeds(db, file), file_promise_seeds(fresh, again));
    EXPECT_EQ(*file_free_reads(db, file), *file_free_reads(fresh, again));
    EXPECT_EQ(*file_exports(db, file), *file_exports(fresh, again));
    EXPECT_EQ(file_def_sites(db, file), file_def_sites(fresh, again));
    EXPECT_EQ(*file_qualified_reads(db, file), *file_qualified_reads(fresh, again));
    EXPECT_EQ(*file_use_only_reads(db, file), *file_use_only_reads(fresh, again));
    EXPECT_EQ(loaded_names(db, file), loaded_names(fresh, again));
    EXPECT_EQ(file_global_declarations(db, file), file_global_declarations(fresh, again));
    EXPECT_EQ(*source_edges(db, file), *source_edges(fresh, again));
    EXPECT_EQ(*top_level_events(db, file), *top_level_events(fresh, again));
    ask_all(db, file);
    (void)file_global_declarations(db, file);
  }
}

// Edits inside roxygen blocks, one after another: the model and the
// control-flow graphs (moved from those before when the edit left everything
// they read as it was) and what is derived from the model are those of a
// database that sees the text first. The
// blocks run code (`\Sexpr{}`, `@eval`) or do not, lie at the start and end
// of the text and inside a function; the edits add and take away such
// code, type blanks, and turn a line of a block into code. Between them,
// edits of string literals the model does not read (a declared global, a
// sourced file) change only facts read from the code's tree.
TEST(FileQueries, EditsInsideRoxygenBlocksGiveTheModelOfAFreshDatabase) {
  const std::string base = "#' First block\n"
                           "#' @param x A value.\n"
                           "first <- function(x) x + 1\n"
                           "#' Version \\Sexpr{pkg_version()}.\n"
                           "#' more\n"
                           "version_of <- function() pkg_version()\n"
                           "holder <- function(v) {\n"
                           "  #' inside a body\n"
                           "  #' second line\n"
                           "  w <- v\n"
                           "  w\n"
                           "}\n"
                           "#' @eval make_docs()\n"
                           "#' text\n"
                           "documented <- function(a) a\n"
                           "#' Plain one\n"
                           "#' and more\n"
                           "plain <- function(b) b\n"
                           "utils::globalVariables(\"gv_a\")\n"
                           "source(\"helpers_a.R\")\n"
                           "#' at the end\n"
                           "#' of the text\n";
  // Each step replaces the first occurrence of `from` by `to` in the text
  // the step before left.
  const std::vector<TextStep> steps = {
      {"#' and more", " #' and more"},          // a blank typed at a line's start
      {" #' and more", "#' and more"},          // and taken away
      {"#' more\n", "#' mor\n"},                // beside a block that runs code
      {"#' second line", "#'  second line"},    // inside a function's body
      {"#' of the text", "#' of the texts"},    // the block that ends the text
      {"#' First block", "#' The first block"}, // the block that starts it
      {"\"gv_a\"", "\"gv_b\""},                 // a declared global renamed
      {"#' Plain one", "#' Plain  one"},
      {"helpers_a.R", "helpers_b.R"}, // another file sourced
      {"#' Plain  one", "#' Plain one"},
      {"#' Plain one", "#' Plain \\Sexpr{plain(1)}"}, // code added
      {"#' Plain \\Sexpr{plain(1)}", "#' Plain one"}, // and taken away
      {"#' @eval make_docs()", "#' @evaluated"},      // an `@eval` lost
      {"#' text\n", "text <- 1\n"},                   // a line becomes code
      {"#' and more", "#' and  more"},
      {"#' at the end", "#' @md\n#' at the *end*"}, // a block that switches markdown on
  };
  // The edited database reads the code's facts as an editor's does, and as
  // a command-line run's; each is compared with a fresh one of either kind.
  constexpr std::array kRevisits = {Revisits::AfterEdits, Revisits::None};
  for (const Revisits edited : kRevisits) {
    for (const Revisits first : kRevisits) {
      SCOPED_TRACE(::testing::Message() << "edited " << static_cast<int>(edited) << ", fresh "
                                        << static_cast<int>(first));
      expect_edits_give_fresh_facts(base, steps, edited, first);
    }
  }
}

TEST(FileQueries, AnEditThatAddsADefinitionChangesTheFileFacts) {
  IncrementalDatabase db;
  const SourceFile file = db.upsert_source_file("/nonexistent-orvex/a.R", std::string(kCode));
  const SharedNameSet before = file_exports(db, file);
  EXPECT_EQ(*before, (NameSet{"f"}));
  EXPECT_EQ(*file_free_reads(db, file), (NameSet{"library", "z"}));
  EXPECT_EQ(*file_qualified_reads(db, file), (NameSet{"filter"}));
  EXPECT_EQ(loaded_names(db, file), (NameSet{"dplyr"}));
  EXPECT_EQ(file_def_sites(db, file), (DefSites{{"f", DefKind::Function}}));

  db.upsert_source_file("/nonexistent-orvex/a.R", std::string(kCode) + "z <- 2\n");
  EXPECT_EQ(*file_exports(db, file), (NameSet{"f", "z"}));
  EXPECT_EQ(*file_free_reads(db, file), (NameSet{"library"}));
  EXPECT_EQ(*before, (NameSet{"f"})) << "an earlier value is never changed";
}

TEST(FileQueries, SnapshotsGetTheSameSharedValue) {
  IncrementalDatabase db;
  const SourceFile file = db.upsert_source_file("/nonexistent-orvex/a.R", std::string(kCode));
  auto first = db.snapshot();
  auto second = db.snapshot();
  EXPECT_EQ(file_exports(*first, file).get(), file_exports(*second, file).get());
  EXPECT_EQ(source_edges(*first, file).get(), source_edges(*second, file).get());
}

// With no other thread building it, the model read without waiting is the
// newest one, the query's own value.
TEST(FileQueries, TheLastModelIsWhatTheLastAnalysisLeft) {
  IncrementalDatabase db;
  const SourceFile file = db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x <- 1\n"));
  // Never analysed: built here.
  const auto first = last_semantic_model(db, file);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->find_name("x").has_value());
  // An edit: the model of the text before, until an analysis of the new
  // text, which this read does not run.
  (void)db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x <- 1\nyy <- 2\n"));
  EXPECT_EQ(last_semantic_model(db, file), first);
  const semantic::SemanticModel &analysed = semantic_model(db, file);
  const auto second = last_semantic_model(db, file);
  EXPECT_EQ(second.get(), &analysed);
  EXPECT_TRUE(second->find_name("yy").has_value());
  EXPECT_FALSE(first->find_name("yy").has_value()) << "an earlier model is never changed";
}

TEST(FileQueries, TheFilesPathDecidesTestthatAndTheSourceDirectory) {
  IncrementalDatabase db;
  const SourceFile test =
      db.upsert_source_file("/nonexistent-orvex/pkg/tests/testthat/test-a.R",
                            std::string("library(testthat)\nsource(\"helper.R\")\n"));
  EXPECT_EQ(loaded_names(db, test), (NameSet{"testthat"}));
  ASSERT_EQ(source_edges(db, test)->size(), 1U);
  EXPECT_EQ(source_edges(db, test)->front().target,
            Path("/nonexistent-orvex/pkg/tests/testthat/helper.R"));

  const SourceFile loose =
      db.create_pathless_source_file(SharedText("source(\"helper.R\")\nx <- 1\n"));
  EXPECT_TRUE(loaded_names(db, loose).empty());
  ASSERT_EQ(source_edges(db, loose)->size(), 1U);
  EXPECT_EQ(source_edges(db, loose)->front().target, Path("helper.R"));
  EXPECT_FALSE(top_level_events(db, loose)->empty());
}

TEST(FileQueries, DescriptionFactsReadTheRegisteredTextAndLogTheirDescription) {
  IncrementalDatabase db;
  const auto [file, created] = db.register_description_file(
      Path("/nonexistent-orvex/pkg"),
      SharedText("Package: pkg\nImports: rlang,\n  cli\nnot a field line\n"));
  db.set_query_log_enabled(true);
  const auto &facts = description_facts(db, file);
  EXPECT_EQ(facts.package, "pkg");
  ASSERT_EQ(facts.dependencies.size(), 2U);
  EXPECT_EQ(facts.dependencies[1].package, "cli");
  EXPECT_EQ(db.take_query_log(),
            (std::vector<QueryRun>{{query_id(QueryKind::description_facts), file.index()}}));

  const auto [empty, empty_created] =
      db.register_description_file(Path("/nonexistent-orvex/empty"), SharedText(""));
  EXPECT_EQ(description_facts(db, empty), project::description::DescriptionFacts{});
}

} // namespace
} // namespace orvex::incremental
