// The database's inputs and registries: what counts as a write, how paths
// key files, the derived inputs of the workspace, the parse cache and
// pending edits.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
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

TEST(Database, PathsAreLookedUpInTheOwnersNormalForm) {
  // Legend: path, its lexical normal form.
  const struct {
    // The result is worked out from the text alone, so the directories need not exist. A ".." at
    // the root stays at the root, but one that climbs above a relative path is kept: "a/../../b"
    // becomes "../b".
    const char *path;
    const char *expected;
  } cases[] = {
      {"", ""},
      {"/nonexistent-orvex/a/./b/../c", "/nonexistent-orvex/a/c"},
      {"/nonexistent-orvex/../x", "/x"},
      {"/..", "/"},
      {"a/../../b", "../b"},
      {"./a.R", "a.R"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(lexically_normal_path(Path(c.path)), Path(c.expected)) << c.path;
  }
  // The owner's normaliser keys the files: here one that ignores case.
  IncrementalDatabase db(+[](const Path &path) {
    std::string text = path.str();
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return Path(text);
  });
  const SourceFile file = db.upsert_source_file(Path("/W/A.R"), std::string("x"));
  // The normaliser runs at registration and again at lookup, so "/W/A.R" and "/w/a.r" meet at the
  // same key.
  EXPECT_EQ(db.source_file_for_path(Path("/w/a.r")), file);
  EXPECT_EQ(db.normalize_path(Path("/W")), Path("/w"));
}

TEST(Database, RegisteringAFileAgainWithTheSameTextWritesNothing) {
  IncrementalDatabase db;
  const SourceFile first = db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x"));
  const Revision created = db.revision();
  // The same path with the same text hands back the existing file and leaves the revision alone,
  // so registering again costs no recomputation.
  EXPECT_EQ(db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x")), first);
  EXPECT_EQ(db.revision(), created);
  // This spelling reduces to the path above, so it finds the same file. The text differs, and that
  // makes exactly one write.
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
  // The members are given out of order and with `a` twice. The database sorts them by id and drops
  // the repeat, which yields z, a, m, the order of registration and not of the names.
  db.set_workspace({m, a, z, a}, {Path("/r1"), Path("/r2")});
  EXPECT_EQ(*db.workspace_members(), (std::vector<SourceFile>{z, a, m}));

  const Revision set = db.revision();
  db.set_workspace({a, m, z, z}, {Path("/r1"), Path("/r2")});
  EXPECT_EQ(db.revision(), set) << "the same members in another order are no change";
  // Root order is kept as given, unlike that of the members, so swapping the two roots counts as a
  // write.
  db.set_workspace({a, m, z}, {Path("/r2"), Path("/r1")});
  EXPECT_GT(db.revision(), set) << "roots in another order are a change";
}

TEST(Database, SpellingsOfOneExistingFileFindOneFile) {
  TempDir dir;
  const Path file = dir.write("pkg/R/a.R", "f <- 1\n");
  IncrementalDatabase db;
  const SourceFile registered = db.upsert_source_file(file, std::string("f <- 1\n"));
  EXPECT_EQ(db.source_file_for_path(dir.path().join(Path("pkg/R/../R/./a.R"))), registered);
  // A doubled slash and a trailing one are spelling differences too and lead to the same file.
  EXPECT_EQ(db.source_file_for_path(dir.path().join(Path("pkg/R//a.R/"))), registered);
  EXPECT_EQ(db.source_file_for_path(dir.path().join(Path("pkg/R/b.R"))), std::nullopt);
}

TEST(Database, AWorkspaceOutsideAnyPackageHasNoDescriptionsAndNoPackages) {
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file("/nonexistent-orvex/a.R", std::string());
  db.set_workspace({a}, {});
  // The derived lists exist and are empty; a null pointer would be a different answer, and the
  // lines after each check dereference it.
  ASSERT_NE(db.descriptions_files(), nullptr);
  EXPECT_TRUE(db.descriptions_files()->empty());
  ASSERT_NE(db.package_graph_packages(), nullptr);
  EXPECT_TRUE(db.package_graph_packages()->empty());
}

TEST(Database, PackageRecordsAreDerivedFromThePackageInputs) {
  IncrementalDatabase db;
  const Path root("/nonexistent-orvex/pkg");
  const SourceFile a = db.upsert_source_file(root.join("R/a.R"), std::string("f <- 1\n"));
  db.set_workspace({a}, {root});
  // Setting the workspace alone yields no package here. The records appear once set_package_roots
  // names the root, after the package's other inputs have been stored.
  EXPECT_TRUE(db.descriptions_files()->empty()) << "no package roots yet";
  EXPECT_TRUE(db.package_graph_packages()->empty());

  // Collate names zz.R, which the directory listing below does not contain, so that the record has
  // to combine both sources.
  db.register_description_file(root, SharedText("Package: pkg\nCollate: a.R zz.R\n"));
  EXPECT_TRUE(db.set_namespace_text(root, SharedText("useDynLib(pkg, .registration = TRUE)\n")));
  EXPECT_TRUE(db.set_r_directory_files(root, {"a.R", "b.R"}));
  EXPECT_TRUE(db.set_registered_routines(root, {"fit"}));
  EXPECT_TRUE(db.set_package_roots({root}));
  // Fatal on a mismatch, since front() on an empty list is undefined.
  ASSERT_EQ(db.package_graph_packages()->size(), 1U);
  // The reference points into the database's list and is read before the next write further down.
  const project::PackageRecord &record = db.package_graph_packages()->front();
  EXPECT_EQ(record.root, root);
  EXPECT_EQ(record.namespace_text,
            std::optional<std::string>("useDynLib(pkg, .registration = TRUE)\n"));
  // This is the union of the listing (a.R, b.R) and Collate (a.R, zz.R), sorted and without
  // repeats.
  EXPECT_EQ(record.r_files, (project::SortedNames{"a.R", "b.R", "zz.R"}));
  // The useDynLib line names no routine itself; with .registration = TRUE the symbols come from
  // the registered routines set above.
  EXPECT_EQ(record.native_symbols, (project::SortedNames{"fit"}));
  ASSERT_EQ(db.descriptions_files()->size(), 1U);
  EXPECT_EQ(db.description_root(db.descriptions_files()->front()), root);

  // Setting what is already there writes nothing.
  const Revision now = db.revision();
  // The repeated root collapses to one, which equals the stored list, so the call reports no
  // change.
  EXPECT_FALSE(db.set_package_roots({root, root}));
  EXPECT_FALSE(db.set_r_directory_files(root, {"a.R", "b.R"}));
  EXPECT_EQ(db.revision(), now);
  // A root without a DESCRIPTION input gets the empty text.
  const Path other("/nonexistent-orvex/other");
  EXPECT_TRUE(db.set_package_roots({root, other}));
  const auto other_file = db.description_file_for_root(other);
  ASSERT_TRUE(other_file);
  EXPECT_TRUE(db.description_text(*other_file).empty());
  // A root with an empty description still gets a record of its own.
  EXPECT_EQ(db.package_graph_packages()->size(), 2U);
}

TEST(Database, ADescriptionSetFromAnEditorSurvivesTheNextWorkspace) {
  // On disk the package says one thing; the editor's text says another.
  TempDir dir;
  // This text differs from the registered one on purpose: if the workspace took the description
  // from disk again, the last checks would see "ondisk".
  dir.write("pkg/DESCRIPTION", "Package: ondisk\n");
  const Path file = dir.write("pkg/R/a.R", "f <- 1\n");
  const Path root = *canonical_path(dir.path().join(Path("pkg")));
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file(file, std::string("f <- 1\n"));
  db.register_description_file(root, SharedText("Package: edited\n"));
  db.set_package_roots({root});
  db.set_workspace({a}, {dir.path()});
  const SourceFile b = db.upsert_source_file(dir.path().join("pkg/R/b.R"), std::string("g <- 1\n"));
  // The new member b makes this a real change. Repeating the first call would write nothing and so
  // would not show that the edited text survives.
  db.set_workspace({a, b}, {dir.path()});
  const auto description = db.description_file_for_root(root);
  ASSERT_TRUE(description);
  EXPECT_EQ(db.description_text(*description).view(), "Package: edited\n");
  // The handle must be the same as well as the text, so the edited description has not been
  // replaced by a second file.
  EXPECT_EQ(db.descriptions_files()->front(), *description);
}

TEST(Database, ANamespaceTextIsAnInputThatReachesThePackageRecord) {
  IncrementalDatabase db;
  const Path root("/nonexistent-orvex/pkg");
  db.set_package_roots({root});
  ASSERT_EQ(db.package_graph_packages()->size(), 1U);
  // Without a NAMESPACE input the record holds no text at all, which is distinct from an empty
  // text.
  EXPECT_EQ(db.package_graph_packages()->front().namespace_text, std::nullopt);

  const Revision before = db.revision();
  EXPECT_TRUE(db.set_namespace_text(root, SharedText("export(f)\nuseDynLib(pkg, run_c)\n")));
  EXPECT_GT(db.revision(), before) << "a changed NAMESPACE is a write";
  EXPECT_EQ(db.package_graph_packages()->front().namespace_text,
            std::optional<std::string>("export(f)\nuseDynLib(pkg, run_c)\n"));
  // Here useDynLib names run_c directly, so the symbol is read from the NAMESPACE text without any
  // registered routines.
  EXPECT_EQ(db.package_graph_packages()->front().native_symbols, (project::SortedNames{"run_c"}));
  // The same text again writes nothing; none removes it.
  const Revision set = db.revision();
  EXPECT_FALSE(db.set_namespace_text(root, SharedText("export(f)\nuseDynLib(pkg, run_c)\n")));
  EXPECT_EQ(db.revision(), set);
  EXPECT_TRUE(db.set_namespace_text(root, std::nullopt));
  EXPECT_EQ(db.package_graph_packages()->front().namespace_text, std::nullopt);
  // The symbols were derived from the text, so they have to go with it; a leftover run_c would
  // mean a stale record.
  EXPECT_TRUE(db.package_graph_packages()->front().native_symbols.empty());
}

TEST(Database, RegisteringADescriptionIsAWriteOnlyWhenItIsNewOrChanged) {
  IncrementalDatabase db;
  const auto [file, created] =
      db.register_description_file(Path("/nonexistent-orvex/pkg"), SharedText("Package: p\n"));
  EXPECT_TRUE(created);
  const Revision after = db.revision();
  // The trailing slash names the same root, so the pair holds the file from the first call and
  // false for "not created".
  EXPECT_EQ(
      db.register_description_file(Path("/nonexistent-orvex/pkg/"), SharedText("Package: p\n")),
      std::pair(file, false));
  EXPECT_EQ(db.revision(), after);
}

TEST(Database, ANewDescriptionCancelsTheSnapshots) {
  IncrementalDatabase db;
  const Path root("/nonexistent-orvex/pkg");
  db.register_description_file(root, SharedText("Package: p\n"));
  // The same text again writes nothing: a live snapshot goes on.
  {
    // The inner block ends this snapshot's life before the real write below. That write waits for
    // live snapshots, and one held by this same thread would block it for good.
    const auto snapshot = db.snapshot();
    EXPECT_FALSE(db.register_description_file(root, SharedText("Package: p\n")).second);
    // Checked while the snapshot is still live: a write would have made this checkpoint throw
    // Cancelled.
    EXPECT_NO_THROW(snapshot->checkpoint());
  }

  // A new root is a write: the reader's next checkpoint stops it, and the
  // registration returns only once its snapshot is gone. The reader gives
  // up after a while, so that a write that never cancels fails the test
  // rather than hanging it.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> dropped{false};
  // The snapshot is taken on the main thread, before the reader starts, so the write is sure to
  // meet it. The closure owns it, and mutable lets the thread release it with reset().
  std::thread reader([&, snapshot = db.snapshot()]() mutable {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cancelled && std::chrono::steady_clock::now() < give_up) {
      try {
        snapshot->checkpoint();
      } catch (const Cancelled &) {
        cancelled = true;
      }
      // The short pause keeps the loop from spinning while it waits for the write to cancel it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Set before the reset, not after: the write may return the moment the snapshot is gone, and
    // the main thread then reads this flag at once. The other order could let it see false.
    dropped = true;
    snapshot.reset();
  });
  // A non-fatal check, so that the test goes on to join(). Leaving early would destroy a joinable
  // thread, which ends the program.
  EXPECT_TRUE(
      db.register_description_file(Path("/nonexistent-orvex/other"), SharedText("Package: q\n"))
          .second);
  // Read before the join, because after it the flag would be true whether or not the write had
  // waited.
  EXPECT_TRUE(dropped) << "the write waited for the snapshot";
  reader.join();
  EXPECT_TRUE(cancelled) << "the write cancelled the snapshot's query";
}

TEST(Database, TheLibraryIndexExistsOnlyOnceSetAndEverySetIsAWrite) {
  IncrementalDatabase db;
  EXPECT_EQ(db.library_data(), std::nullopt);
  EXPECT_EQ(db.library_remote(), std::nullopt);
  // Called for its effect: from here on the library inputs exist, where both accessors gave
  // nullopt before.
  db.library_index_singleton();
  ASSERT_TRUE(db.library_data().has_value());
  EXPECT_TRUE(*db.library_data() != nullptr && (*db.library_data())->packages.empty())
      << "the singleton starts with an empty index";
  db.set_library_data(std::make_shared<const rindex::InstalledIndex>());
  const Revision first = db.revision();
  db.set_library_data(std::make_shared<const rindex::InstalledIndex>());
  // The second index is as empty as the first and still raises the revision by one. Contents are
  // not compared, unlike with the file texts above.
  EXPECT_EQ(db.revision(), first + 1);
  EXPECT_TRUE(db.library_data().has_value());
  EXPECT_TRUE(db.library_remote().has_value());
}

TEST(Database, RoxygenMarkdownIsSetOnCreationAndChangesOnlyWhenItDiffers) {
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file(Path("/nonexistent-orvex/a.R"), SharedText(""), true);
  EXPECT_TRUE(db.source_roxygen_markdown(a));
  const Revision created = db.revision();
  // Both setters report whether they wrote: the flag is already true, so this gives false and the
  // revision stays.
  EXPECT_FALSE(db.set_roxygen_markdown(a, true));
  EXPECT_EQ(db.revision(), created);
  EXPECT_TRUE(db.set_roxygen_markdown(a, false));
  EXPECT_FALSE(db.source_roxygen_markdown(a));
  // Without a flag a new file has markdown off.
  EXPECT_FALSE(db.source_roxygen_markdown(
      db.upsert_source_file(Path("/nonexistent-orvex/b.R"), std::string())));

  // A file without a path takes the next number from the same counter, after 0 for a.R and 1 for
  // b.R. Since no path leads to it, the handle returned here is what the test uses to reach it.
  const SourceFile loose = db.create_pathless_source_file(SharedText("x"));
  EXPECT_EQ(loose.id, 2U);
  EXPECT_EQ(db.source_path(loose), std::nullopt);
  EXPECT_FALSE(db.source_roxygen_markdown(loose));
  EXPECT_TRUE(db.set_source_text(loose, SharedText("y")));
  EXPECT_EQ(db.source_text(loose).view(), "y");
  EXPECT_FALSE(db.set_source_text(loose, SharedText("y")));
}

TEST(Database, PendingEditsAreTakenOnceAndAnEmptyListRemovesThem) {
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x"));
  const std::vector<TextChange> edits{{0, 1, "y"}};
  db.set_pending_edits(a, edits);
  // Taking the edits also removes them, so the second call finds nothing and the same edits cannot
  // be applied twice.
  EXPECT_EQ(db.take_pending_edits(a), edits);
  EXPECT_EQ(db.take_pending_edits(a), std::nullopt);
  db.set_pending_edits(a, edits);
  // The empty list clears what the line above stored. The result is then nullopt and not an empty
  // list, so a caller sees no pending edits at all.
  db.set_pending_edits(a, {});
  EXPECT_EQ(db.take_pending_edits(a), std::nullopt);
}

TEST(Database, TheParseCacheHandsOutSharedEntriesAndCountsIncrementalParses) {
  IncrementalDatabase db;
  const SourceFile a = db.upsert_source_file("/nonexistent-orvex/a.R", std::string("x"));
  EXPECT_EQ(db.cached_parse(a), nullptr);
  // Builds a cache entry by hand from a real parse, with the text stored beside the tree it
  // belongs to.
  auto parse = [](std::string_view text) {
    auto result = parser::core::parse(text, {});
    return CachedParse{result.errors, SharedText(text), result.tree, false};
  };
  // Both flags are false, so neither counter moves. The later store passes true for both and
  // raises each of them to 1.
  db.store_parse(a, parse("x"), false, false);
  EXPECT_EQ(db.reparse_count(), 0U);
  EXPECT_EQ(db.edit_reparse_count(), 0U);
  // Keeps a reference to the first entry, so that the test can show that the later store leaves it
  // as it was.
  const auto first = db.cached_parse(a);
  auto snapshot = db.snapshot();
  // The store comes from another thread through the snapshot. Joining at once makes sure it has
  // finished before the main thread reads the cache and the counters.
  std::thread([&] { snapshot->store_parse(a, parse("y"), true, true); }).join();
  EXPECT_EQ(db.cached_parse(a)->text.view(), "y") << "a parse stored on a snapshot is seen by all";
  EXPECT_EQ(first->text.view(), "x") << "a reference taken before still reads the first";
  EXPECT_EQ(db.reparse_count(), 1U);
  EXPECT_EQ(db.edit_reparse_count(), 1U);
}

} // namespace
} // namespace orvex::incremental
