// The database's inputs and registries: what counts as a write, how paths
// key files, the derived inputs of the workspace, the parse cache and
// pending edits.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/error.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/incremental/database.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::incremental {
namespace {

namespace fs = std::filesystem;

using TempDir = orvex::testing::PathTempDir;

TEST(NormalizePath, FoldsWhatDoesNotExistAndKeepsTheKeyStableWhenItComesIntoExistence) {
  EXPECT_EQ(normalize_path(Path("")), Path(""));
  EXPECT_EQ(normalize_path(Path("/nonexistent-orvex/a/./b/../c")), Path("/nonexistent-orvex/a/c"));
  EXPECT_EQ(normalize_path(Path("/nonexistent-orvex/../x")), Path("/x"));
  EXPECT_EQ(normalize_path(Path("/..")), Path("/"));
  // A relative path is made absolute first.
  EXPECT_EQ(normalize_path(Path("nonexistent-orvex/y")),
            canonical_path(current_directory())->join(Path("nonexistent-orvex/y")));

  TempDir dir;
  const Path real = *canonical_path(dir.path());
  const Path missing = dir.path().join(Path("sub/../file.R"));
  const Path before = normalize_path(missing);
  EXPECT_EQ(before, real.join(Path("file.R")));
  dir.write("file.R", "x <- 1\n");
  dir.make_directory("sub");
  EXPECT_EQ(normalize_path(missing), before);

  // Links in the part that exists are resolved.
  fs::create_directory_symlink(fs::path(dir.path().str()) / "sub",
                               fs::path(dir.path().str()) / "link");
  EXPECT_EQ(normalize_path(dir.path().join(Path("link/new.R"))), real.join(Path("sub/new.R")));
}

TEST(Database, RegisteringAFileAgainWithTheSameTextWritesNothing) {
  IncrementalDatabase db;
  const SourceFile first = db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x"));
  const Revision created = db.revision();
  EXPECT_EQ(db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x")), first);
  EXPECT_EQ(db.revision(), created);
  EXPECT_EQ(db.upsert_source_file("/nonexistent-orvex/./b/../a.R", std::string("y")), first);
  EXPECT_EQ(db.revision(), created + 1);
  EXPECT_EQ(db.source_text(first).view(), "y");
  // The stored path keeps the spelling of the first registration.
  EXPECT_EQ(*db.source_path(first), Path("/nonexistent-orvex/a.R"));
}

TEST(Database, FilesAreNumberedInRegistrationOrderWhichOrdersTheWorkspace) {
  IncrementalDatabase db;
  const SourceFile z = db.upsert_source_file("/nonexistent-orvex/z.R", std::string());
  const SourceFile a = db.upsert_source_file("/nonexistent-orvex/a.R", std::string());
  const SourceFile m = db.upsert_source_file("/nonexistent-orvex/m.R", std::string());
  EXPECT_EQ(z.id, 0U);
  EXPECT_EQ(a.id, 1U);
  EXPECT_EQ(m.id, 2U);
  db.set_workspace({m, a, z, a}, {Path("/r1"), Path("/r2")});
  EXPECT_EQ(*db.workspace_members(), (std::vector<SourceFile>{z, a, m}));

  const Revision set = db.revision();
  db.set_workspace({a, m, z, z}, {Path("/r1"), Path("/r2")});
  EXPECT_EQ(db.revision(), set) << "the same members in another order are no change";
  db.set_workspace({a, m, z}, {Path("/r2"), Path("/r1")});
  EXPECT_GT(db.revision(), set) << "roots in another order are a change";
}

TEST(Database, SpellingsOfOneExistingFileFindOneFile) {
  TempDir dir;
  const Path file = dir.write("pkg/R/a.R", "f <- 1\n");
  IncrementalDatabase db;
  const SourceFile registered = db.upsert_source_file(file, std::string("f <- 1\n"));
  EXPECT_EQ(db.source_file_for_path(dir.path().join(Path("pkg/R/../R/./a.R"))), registered);
  EXPECT_EQ(db.source_file_for_path(dir.path().join(Path("pkg/R//a.R/"))), registered);
  EXPECT_EQ(db.source_file_for_path(dir.path().join(Path("pkg/R/b.R"))), std::nullopt);
}

TEST(Database, AWorkspaceOutsideAnyPackageHasNoDescriptionsAndNoPackages) {
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file("/nonexistent-orvex/a.R", std::string());
  db.set_workspace({a}, {});
  ASSERT_NE(db.descriptions_files(), nullptr);
  EXPECT_TRUE(db.descriptions_files()->empty());
  ASSERT_NE(db.package_graph_packages(), nullptr);
  EXPECT_TRUE(db.package_graph_packages()->empty());
}

TEST(Database, TheWorkspaceRegistersItsPackagesAndAnEditedDescriptionReachesItOnRefresh) {
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\n");
  const Path file = dir.write("pkg/R/a.R", "f <- 1\n");
  dir.write("pkg/NAMESPACE", "export(f)\n");
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file(file, std::string("f <- 1\n"));
  db.set_workspace({a}, {dir.path()});
  ASSERT_EQ(db.descriptions_files()->size(), 1U);
  const DescriptionFile description = db.descriptions_files()->front();
  const Path root = *canonical_path(dir.path().join(Path("pkg")));
  EXPECT_EQ(db.description_file_for_root(db.description_root(description)), description);
  EXPECT_EQ(db.description_text(description).view(), "Package: pkg\nVersion: 1.0\n");
  ASSERT_EQ(db.package_graph_packages()->size(), 1U);
  EXPECT_EQ(*db.package_graph_packages()->front().namespace_text, "export(f)\n");

  EXPECT_FALSE(db.refresh_descriptions_and_packages()) << "nothing changed on disk";
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 2.0\n");
  EXPECT_TRUE(db.refresh_descriptions_and_packages());
  EXPECT_EQ(db.description_text(description).view(), "Package: pkg\nVersion: 2.0\n");
  (void)root;
}

TEST(Database, RegisteringADescriptionIsAWriteOnlyWhenItIsNewOrChanged) {
  IncrementalDatabase db;
  const auto [file, created] =
      db.register_description_file(Path("/nonexistent-orvex/pkg"), SharedText("Package: p\n"));
  EXPECT_TRUE(created);
  const Revision after = db.revision();
  EXPECT_EQ(
      db.register_description_file(Path("/nonexistent-orvex/pkg/"), SharedText("Package: p\n")),
      std::pair(file, false));
  EXPECT_EQ(db.revision(), after);
  // An unreadable DESCRIPTION registers with the empty text.
  EXPECT_TRUE(db.register_description(Path("/nonexistent-orvex/other")));
  const auto other = db.description_file_for_root(Path("/nonexistent-orvex/other"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(db.description_text(*other).empty());
}

TEST(Database, ANewDescriptionCancelsTheSnapshots) {
  IncrementalDatabase db;
  auto snapshot = db.snapshot();
  std::thread dropper([snap = std::move(snapshot)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    snap.reset();
  });
  db.register_description_file(Path("/nonexistent-orvex/pkg"), SharedText("Package: p\n"));
  dropper.join();
}

TEST(Database, TheLibraryIndexExistsOnlyOnceSetAndEverySetIsAWrite) {
  IncrementalDatabase db;
  EXPECT_EQ(db.library_data(), std::nullopt);
  EXPECT_EQ(db.library_remote(), std::nullopt);
  db.library_index_singleton();
  ASSERT_TRUE(db.library_data().has_value());
  EXPECT_TRUE(*db.library_data() != nullptr && (*db.library_data())->packages.empty())
      << "the singleton starts with an empty index";
  db.set_library_data(std::make_shared<const rindex::InstalledIndex>());
  const Revision first = db.revision();
  db.set_library_data(std::make_shared<const rindex::InstalledIndex>());
  EXPECT_EQ(db.revision(), first + 1);
  EXPECT_TRUE(db.library_data().has_value());
  EXPECT_TRUE(db.library_remote().has_value());
}

TEST(Database, RoxygenMarkdownFollowsThePackageAndChangesOnlyWhenItDiffers) {
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nRoxygen: list(markdown = TRUE)\n");
  const Path file = dir.write("pkg/R/a.R", "");
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file(file, std::string());
  EXPECT_TRUE(db.source_roxygen_markdown(a));
  EXPECT_FALSE(db.set_roxygen_markdown(a, true));
  EXPECT_FALSE(db.refresh_roxygen_markdown());
  dir.write("pkg/DESCRIPTION", "Package: pkg\n");
  EXPECT_TRUE(db.refresh_roxygen_markdown());
  EXPECT_FALSE(db.source_roxygen_markdown(a));

  const SourceFile loose = db.create_pathless_source_file(SharedText("x"));
  EXPECT_EQ(loose.id, 1U);
  EXPECT_EQ(db.source_path(loose), std::nullopt);
  EXPECT_FALSE(db.source_roxygen_markdown(loose));
}

TEST(Database, PendingEditsAreTakenOnceAndAnEmptyListRemovesThem) {
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x"));
  const std::vector<TextChange> edits{{0, 1, "y"}};
  db.set_pending_edits(a, edits);
  EXPECT_EQ(db.take_pending_edits(a), edits);
  EXPECT_EQ(db.take_pending_edits(a), std::nullopt);
  db.set_pending_edits(a, edits);
  db.set_pending_edits(a, {});
  EXPECT_EQ(db.take_pending_edits(a), std::nullopt);
}

TEST(Database, TheParseCacheHandsOutSharedEntriesAndCountsIncrementalParses) {
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x"));
  EXPECT_EQ(db.cached_parse(a), nullptr);
  auto parse = [](std::string_view text) {
    auto result = parser::core::parse(text, {});
    return CachedParse{result.errors, SharedText(text), result.tree, false};
  };
  db.store_parse(a, parse("x"), false, false);
  EXPECT_EQ(db.reparse_count(), 0U);
  EXPECT_EQ(db.edit_reparse_count(), 0U);
  const auto first = db.cached_parse(a);
  auto snapshot = db.snapshot();
  std::thread([&] { snapshot->store_parse(a, parse("y"), true, true); }).join();
  EXPECT_EQ(db.cached_parse(a)->text.view(), "y") << "a parse stored on a snapshot is seen by all";
  EXPECT_EQ(first->text.view(), "x") << "a reference taken before still reads the first";
  EXPECT_EQ(db.reparse_count(), 1U);
  EXPECT_EQ(db.edit_reparse_count(), 1U);
}

} // namespace
} // namespace orvex::incremental
