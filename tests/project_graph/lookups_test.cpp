// The workspace lookups of a top-level name: visible definitions, the
// definers and readers around a definition, definition locations, and
// which free reads of a name refer to a set of defining files.
#include <gtest/gtest.h>

#include "src/project_graph/lookups.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using testing::kNowhere;
using testing::Workspace;

/// The span of the `nth` occurrence (from 0) of `needle` in `text`.
cst::TextSpan span_of(std::string_view text, std::string_view needle, int nth = 0) {
  std::size_t at = text.find(needle);
  for (int i = 0; i < nth; ++i) {
    at = text.find(needle, at + 1);
  }
  if (at == std::string_view::npos) {
    throw std::logic_error("needle not in text");
  }
  return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + needle.size())};
}

/// A package whose f is read inside it, by a script that sources its
/// defining file, and by another package that does not.
class PackageLookups : public ::testing::Test {
protected:
  void SetUp() override {
    w.package("pkg");
    w.file("pkg/R/def.R", "f <- function() 1\nsolo <- 2\n");
    w.file("pkg/R/use.R", "g <- function() f()\n");
    w.file("analysis.R", "source('pkg/R/def.R')\nf()\n");
    w.package("other");
    w.file("other/R/o.R", "o <- function() f()\nf2 <- 1\n");
    w.commit();
  }
  Workspace w;
};

TEST_F(PackageLookups, AFileSeesTheDefinitionsOfItsPackageAndOfWhatItSources) {
  const std::vector<std::pair<std::string, std::vector<Path>>> cases = {
      {"pkg/R/use.R", {w.path("pkg/R/def.R")}},
      {"analysis.R", {w.path("pkg/R/def.R")}},
      {"other/R/o.R", {}},
      // Its own definition is not listed.
      {"pkg/R/def.R", {}},
  };
  for (const auto &[file, visible] : cases) {
    EXPECT_EQ(definitions_visible_from(w.db, w.path(file), "f"), visible) << file;
  }
  EXPECT_TRUE(definitions_visible_from(w.db, w.path("pkg/R/use.R"), "unknown").empty());
}

TEST_F(PackageLookups, ANameDefinedOnlyInTheAskingFileHasItAloneAsDefiner) {
  const ReferenceCandidates candidates =
      reference_candidate_files(w.db, w.path("pkg/R/def.R"), "solo");
  EXPECT_EQ(candidates.definer_files, (std::vector<Path>{w.path("pkg/R/def.R")}));
  EXPECT_TRUE(candidates.reader_files.empty());
  EXPECT_FALSE(candidates.several_definers);
  EXPECT_FALSE(candidates.ambiguous_definers);
  EXPECT_FALSE(candidates.source_linked_readers) << "solo has no readers";
}

TEST_F(PackageLookups, ReadersAreThePackageAndTheScriptsThatSourceTheDefinition) {
  const ReferenceCandidates candidates =
      reference_candidate_files(w.db, w.path("pkg/R/def.R"), "f");
  EXPECT_EQ(candidates.definer_files, (std::vector<Path>{w.path("pkg/R/def.R")}));
  // other/R/o.R reads f too, but neither shares the package nor sources it.
  EXPECT_EQ(candidates.reader_files,
            (std::vector<Path>{w.path("analysis.R"), w.path("pkg/R/use.R")}));
  EXPECT_TRUE(candidates.source_linked_readers);
}

TEST_F(PackageLookups, DefinitionLocationsGiveTheFirstFileScopeBinding) {
  EXPECT_EQ(project_definition_locations(w.db, "f"),
            (std::vector<DefinitionLocation>{{w.path("pkg/R/def.R"), {0, 1}}}));
  EXPECT_TRUE(project_definition_locations(w.db, "unknown").empty());
}

TEST(Lookups, DefinitionLocationsGiveTheFirstAssignmentInIndexOrder) {
  Workspace w(kNowhere);
  // Parameters and loop variables bind no file-scope name.
  const std::string a = "for (f in 1:3) print(f)\nf = 3\n";
  const std::string b = "x <- 1\nf <- function(f) f\nf <- 2\n";
  w.file("b.R", b);
  w.file("a.R", a);
  w.commit();
  const auto name_at = [](std::string_view text, std::string_view needle) {
    const cst::TextSpan found = span_of(text, needle);
    return cst::TextSpan{found.start, found.start + 1};
  };
  EXPECT_EQ(project_definition_locations(w.db, "f"),
            (std::vector<DefinitionLocation>{{w.path("a.R"), name_at(a, "f = 3")},
                                             {w.path("b.R"), name_at(b, "f <-")}}));
}

// Two definers of one name in a package, complete or not (legend: whether
// a file of R/ is left out of the workspace, then the expected flag).
TEST(Lookups, SeveralDefinersAreAmbiguousOnlyInAnIncompletePackage) {
  for (const bool incomplete : {false, true}) {
    SCOPED_TRACE(incomplete ? "incomplete package" : "complete package");
    Workspace w;
    w.package("pkg");
    w.file("pkg/R/a.R", "f <- 1\n");
    w.file("pkg/R/b.R", "f <- 2\ng <- function() f\n");
    w.file("pkg/R/c.R", "h <- function() f\n");
    if (incomplete) {
      w.file("pkg/R/missing.R", "m <- 1\n", false);
    }
    w.commit();
    const ReferenceCandidates candidates =
        reference_candidate_files(w.db, w.path("pkg/R/a.R"), "f");
    EXPECT_EQ(candidates.definer_files,
              (std::vector<Path>{w.path("pkg/R/a.R"), w.path("pkg/R/b.R")}));
    EXPECT_TRUE(candidates.several_definers);
    EXPECT_EQ(candidates.ambiguous_definers, incomplete);
    // b.R defines f itself and is never a reader.
    EXPECT_EQ(candidates.reader_files, (std::vector<Path>{w.path("pkg/R/c.R")}));
    EXPECT_FALSE(candidates.source_linked_readers);
  }
}

// Whether the readers of f are tied to a sourced file (legend: the
// workspace's files, then the expected flag). def.R defines f everywhere.
struct SourceLinkCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> files;
  bool linked;
};

TEST(Lookups, ReadersTiedToASourcedFileMakeTheReadersSourceLinked) {
  const std::vector<SourceLinkCase> cases = {
      {"nothing is sourced", {{"reader.R", "f()\n"}}, false},
      {"only a file without readers is sourced",
       {{"reader.R", "f()\n"}, {"main.R", "source('lib.R')\n"}, {"lib.R", "z <- 1\n"}},
       false},
      {"the reader is sourced", {{"reader.R", "f()\n"}, {"main.R", "source('reader.R')\n"}}, true},
      {"the reader sources a file",
       {{"reader.R", "source('lib.R')\nf()\n"}, {"lib.R", "z <- 1\n"}},
       true},
  };
  for (const SourceLinkCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w(kNowhere);
    w.file("def.R", "f <- function() 1\n");
    for (const auto &[relative, text] : c.files) {
      w.file(relative, text);
    }
    w.commit();
    EXPECT_EQ(reference_candidate_files(w.db, w.path("def.R"), "f").source_linked_readers,
              c.linked);
  }
}

TEST(Lookups, AReaderInThePackageOfASourcedFileIsSourceLinked) {
  Workspace w;
  w.package("pkg");
  w.file("pkg/R/def.R", "f <- function() 1\n");
  w.file("pkg/R/lib.R", "z <- 1\n");
  w.file("pkg/R/use.R", "g <- function() f()\n");
  w.file("script.R", "source('pkg/R/lib.R')\n");
  w.commit();
  EXPECT_TRUE(reference_candidate_files(w.db, w.path("pkg/R/def.R"), "f").source_linked_readers);
}

TEST(Lookups, WithoutAWorkspaceEveryLookupIsEmpty) {
  incremental::IncrementalDatabase db;
  const std::string text = "f <- 1\nsetClass('A')\ng <- function() cfg\n";
  (void)db.upsert_source_file("/nonexistent-orvex/a.R", text);
  const Path a("/nonexistent-orvex/a.R");
  EXPECT_TRUE(project_classes_named(db, "A").empty());
  EXPECT_TRUE(definitions_visible_from(db, a, "f").empty());
  EXPECT_EQ(reference_candidate_files(db, a, "f"), ReferenceCandidates{});
  EXPECT_TRUE(project_definition_locations(db, "f").empty());
  // Every free read, for want of anything to resolve it against.
  EXPECT_EQ(resolve_free_read_definitions(db, a, "cfg", {}),
            (std::vector<cst::TextSpan>{span_of(text, "cfg")}));
}

TEST(Lookups, ClassesNamedListTheirDefinitionSites) {
  Workspace w(kNowhere);
  w.file("b.R", "setRefClass('Account')\n");
  w.file("a.R", "setClass('Account', representation(x = 'numeric'))\n");
  w.commit();
  EXPECT_EQ(project_classes_named(w.db, "Account"),
            (std::vector<ClassSite>{{w.path("a.R"), project::classes::ClassKind::S4},
                                    {w.path("b.R"), project::classes::ClassKind::Reference}}));
  EXPECT_TRUE(project_classes_named(w.db, "numeric").empty());
}

// Which free reads of `cfg` in reader.R refer to the targets (legend: the
// other files, reader.R's text, the targets, and the kept reads as
// occurrences of "cfg" in reader.R counted from 0; none when the answer is
// absent).
struct ResolveCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> files;
  std::string reader;
  std::vector<std::string> targets;
  std::optional<std::vector<int>> kept;
};

TEST(Lookups, FreeReadsReferToTheTargetsThatDefineTheNameWhereTheyRun) {
  const std::vector<ResolveCase> cases = {
      {"reads before and after sourcing the target",
       {{"def.R", "cfg <- 1\n"}},
       "print(cfg)\nsource('def.R')\nprint(cfg)\ng <- function() cfg\n",
       {"def.R"},
       std::vector<int>{1, 2}},
      {"reads in function bodies only",
       {{"def.R", "cfg <- 1\n"}},
       "source('def.R')\ng <- function() cfg\nh <- function() cfg\n",
       {"def.R"},
       std::vector<int>{0, 1}},
      {"a definition outside the targets wins everywhere",
       {{"def.R", "cfg <- 1\n"}, {"other.R", "cfg <- 2\n"}},
       "source('other.R')\nprint(cfg)\ng <- function() cfg\n",
       {"def.R"},
       std::vector<int>{}},
      {"a read before an outside definition still sees the target",
       {{"def.R", "cfg <- 1\n"}, {"other.R", "cfg <- 2\n"}},
       "source('def.R')\nprint(cfg)\nsource('other.R')\ng <- function() cfg\n",
       {"def.R"},
       std::vector<int>{0}},
      {"an unresolved source() before the read",
       {},
       "source(path)\nprint(cfg)\n",
       {},
       std::nullopt},
  };
  for (const ResolveCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w(kNowhere);
    for (const auto &[relative, text] : c.files) {
      w.file(relative, text);
    }
    w.file("reader.R", c.reader);
    w.commit();
    std::vector<Path> targets;
    for (const std::string &target : c.targets) {
      targets.push_back(w.path(target));
    }
    std::optional<std::vector<cst::TextSpan>> expected;
    if (c.kept) {
      expected.emplace();
      for (const int nth : *c.kept) {
        expected->push_back(span_of(c.reader, "cfg", nth));
      }
    }
    EXPECT_EQ(resolve_free_read_definitions(w.db, w.path("reader.R"), "cfg", targets), expected);
  }
}

TEST(Lookups, AReaderInAPackageThatDefinesTheNameOnceKeepsEveryRead) {
  Workspace w;
  w.package("pkg");
  w.file("pkg/R/def.R", "cfg <- 1\n");
  const std::string reader = "g <- function() cfg\nh <- function() cfg + 1\n";
  w.file("pkg/R/reader.R", reader);
  w.commit();
  const std::vector<Path> targets = {w.path("pkg/R/def.R")};
  EXPECT_EQ(resolve_free_read_definitions(w.db, w.path("pkg/R/reader.R"), "cfg", targets),
            (std::vector<cst::TextSpan>{span_of(reader, "cfg", 0), span_of(reader, "cfg", 1)}));
  EXPECT_EQ(resolve_free_read_definitions(w.db, w.path("pkg/R/unregistered.R"), "cfg", targets),
            std::nullopt);
}

} // namespace
} // namespace orvex::project_graph
