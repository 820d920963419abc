// The `source()` literals rewritten when files or directories move: the
// files that source a moved file, the moved files' own literals, and the
// literals that must stay as they are.
#include <gtest/gtest.h>

#include "src/project_graph/source_renames.hpp"
#include "tests/project_graph/graph_fixture.hpp"

namespace orvex::project_graph {
namespace {

using testing::kNowhere;
using testing::Workspace;

/// An expected edit: the file, the literal token it replaces (quotes
/// included, its first occurrence in the file) and the new token.
struct ExpectedEdit {
  std::string file;
  // The token must first occur at the intended literal, because the expected position comes from a
  // plain text search.
  std::string token;
  std::string replacement;
};

// Legend: the workspace's files (relative to the workspace, with `@` in a
// text standing for the workspace's absolute path), the renames, the edits.
struct RenameCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> files;
  // Old path, then new path. The order matters when one path is renamed twice: the last entry
  // wins.
  std::vector<std::pair<std::string, std::string>> renames;
  // Listed in the order the edits must be returned, under the file's path before the renames.
  std::vector<ExpectedEdit> edits;
};

std::string with_root(std::string text, const Path &root) {
  // The search resumes after the inserted root, so an `@` within the root itself would not be
  // replaced again and the loop ends.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, root.str());
    at += root.str().size();
  }
  return text;
}

TEST(SourcePathEdits, EveryLiteralThatWouldPointElsewhereIsRewritten) {
  // A literal is rewritten only if its target or its own file moves so that the old text no longer
  // fits. When dir becomes lib, a.R and b.R move together and 'b.R' stays, while outside.R needs
  // two edits. For dir/sub/a.R both renames match and the deeper one decides, giving
  // dir/inner/a.R. Renaming to it's.R leaves the single-quoted literal alone, because the new text
  // contains that quote, and edits only the double-quoted one.
  const std::vector<RenameCase> cases = {
      {"a renamed file sourced by a script",
       {{"analysis.R", "source(\"R/util.R\")\n"}, {"R/util.R", "u <- 1\n"}},
       {{"R/util.R", "R/helpers.R"}},
       {{"analysis.R", "\"R/util.R\"", "\"R/helpers.R\""}}},
      {"a moved file's own literal",
       {{"main.R", "source('helpers.R')\n"}, {"helpers.R", "h <- 1\n"}},
       {{"main.R", "sub/main.R"}},
       {{"main.R", "'helpers.R'", "'../helpers.R'"}}},
      {"a renamed directory moves the files below it",
       {{"dir/a.R", "source('b.R')\n"},
        {"dir/b.R", "b <- 1\n"},
        {"outside.R", "source('dir/a.R')\nsource('dir/b.R')\n"}},
       {{"dir", "lib"}},
       {{"outside.R", "'dir/a.R'", "'lib/a.R'"}, {"outside.R", "'dir/b.R'", "'lib/b.R'"}}},
      {"a moved directory's literal out of it",
       {{"dir/a.R", "source('../shared.R')\n"}, {"shared.R", "s <- 1\n"}},
       {{"dir", "deep/lib"}},
       {{"dir/a.R", "'../shared.R'", "'../../shared.R'"}}},
      {"the innermost renamed directory wins",
       {{"outside.R", "source('dir/sub/a.R')\n"}, {"dir/sub/a.R", "a <- 1\n"}},
       {{"dir/sub", "dir/inner"}, {"dir", "moved"}},
       {{"outside.R", "'dir/sub/a.R'", "'dir/inner/a.R'"}}},
      {"absolute literals",
       {{"a.R", "source('@/t.R')\nsource('@/fixed.R')\n"},
        {"t.R", "t <- 1\n"},
        {"fixed.R", "f <- 1\n"}},
       {{"t.R", "new/t.R"}},
       {{"a.R", "'@/t.R'", "'@/new/t.R'"}}},
      {"a rename to the same place",
       {{"a.R", "source('t.R')\n"}, {"t.R", "t <- 1\n"}},
       {{"t.R", "sub/../t.R"}},
       {}},
      {"a new text that needs the literal's quote",
       {{"a.R", "source('t.R')\nsource(\"t.R\")\n"}, {"t.R", "t <- 1\n"}},
       {{"t.R", "it's.R"}},
       {{"a.R", "\"t.R\"", "\"it's.R\""}}},
      {"two renames of one path",
       {{"a.R", "source('t.R')\n"}, {"t.R", "t <- 1\n"}},
       {{"t.R", "first.R"}, {"t.R", "second.R"}},
       {{"a.R", "'t.R'", "'second.R'"}}},
      {"edits in file order, then position",
       {{"b.R", "x <- 1\nsource('t.R')\n"},
        {"a.R", "source(\"t.R\")\nsource('t.R')\n"},
        {"t.R", "t <- 1\n"}},
       {{"t.R", "u.R"}},
       {{"a.R", "\"t.R\"", "\"u.R\""}, {"a.R", "'t.R'", "'u.R'"}, {"b.R", "'t.R'", "'u.R'"}}},
      {"a computed argument is never touched",
       {{"a.R", "source(file.path('t.R'))\n"}, {"t.R", "t <- 1\n"}},
       {{"t.R", "u.R"}},
       {}},
  };
  for (const RenameCase &c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w(kNowhere);
    // Keeps the texts as registered, with `@` already expanded, since the expected offsets must be
    // counted in them.
    std::map<std::string, std::string> texts;
    for (const auto &[relative, text] : c.files) {
      texts[relative] = with_root(text, kNowhere);
      w.file(relative, texts[relative]);
    }
    w.commit();
    std::vector<std::pair<Path, Path>> renames;
    for (const auto &[from, to] : c.renames) {
      renames.emplace_back(w.path(from), w.path(to));
    }
    std::vector<SourcePathEdit> expected;
    for (const ExpectedEdit &edit : c.edits) {
      const std::string &text = texts.at(edit.file);
      const std::string token = with_root(edit.token, kNowhere);
      const auto at = static_cast<std::uint32_t>(text.find(token));
      // Searches again instead of testing the offset, because the cast to 32 bits would turn npos
      // into an ordinary number.
      ASSERT_NE(text.find(token), std::string::npos) << token;
      // The range covers the quotes and ends one past the token. In the first row "R/util.R"
      // starts at 7 and is 10 bytes long with its quotes, which gives 7 to 17.
      expected.push_back(SourcePathEdit{w.path(edit.file),
                                        {at, at + static_cast<std::uint32_t>(token.size())},
                                        with_root(edit.replacement, kNowhere)});
    }
    // Compares whole vectors, so a surplus edit or a different order fails as well.
    EXPECT_EQ(source_path_edits_for_renames(w.db, renames), expected);
  }
}

TEST(SourcePathEdits, WithoutAWorkspaceThereIsNothingToEdit) {
  // The file is registered but no workspace is set, so it is not searched even though its literal
  // names the renamed path.
  incremental::IncrementalDatabase db;
  (void)db.upsert_source_file("/nonexistent-orvex/a.R", std::string("source('t.R')\n"));
  EXPECT_TRUE(source_path_edits_for_renames(
                  db, {{Path("/nonexistent-orvex/t.R"), Path("/nonexistent-orvex/u.R")}})
                  .empty());
}

// The two bytes of the accented letter form valid UTF-8 and stay. The byte ff can never occur in
// UTF-8, so it becomes the replacement character U+FFFD, which is the three bytes ef bf bd.
TEST(PathToForwardSlashes, ReplacesBackslashesAndBytesThatAreNotUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b.R", "a/b.R"},
      {"a\\b\\c.R", "a/b/c.R"},
      {"caf\xc3\xa9.R", "caf\xc3\xa9.R"},
      {"bad\xff.R", "bad\xef\xbf\xbd.R"},
  };
  for (const auto &[path, text] : cases) {
    EXPECT_EQ(path_to_forward_slashes(Path(path)), text) << path;
  }
}

} // namespace
} // namespace orvex::project_graph
