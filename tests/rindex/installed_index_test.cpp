// The loaded index: what loading reads, what the lookups load and when,
// that every answer (absent ones included) is kept, and that concurrent
// callers share one load.
#include "src/rindex/installed_index.hpp"

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/index_meta.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using orvex::testing::TempDir;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Builds each fixture entry as a Function, so entries differ only in name and export flag and the
// other fields keep their defaults.
SymbolEntry symbol(std::string_view name, bool exported) {
  SymbolEntry entry;
  entry.name = SharedText(name);
  entry.kind = SymbolKind::Function;
  entry.exported = exported;
  return entry;
}

// The symbol list is deliberately untidy: unsorted, with one entry that is not exported and
// `alpha` twice. The summary tests need this to show filtering, sorting and merging, and the
// symbol lookup test addresses entries by position, so reordering the list changes what it checks.
PackageIndex package(std::string_view name, std::string_view version) {
  PackageIndex index;
  index.package = SharedText(name);
  index.version = SharedText(version);
  // Tests that expect an answer rely on this library holding no `pkg` at another version; the test
  // of outdated packages puts a temporary library here instead.
  index.lib_path = "/lib";
  index.attaches = {SharedText("stats4")};
  index.symbols = {symbol("zeta", true), symbol("hidden", false), symbol("alpha", true),
                   symbol("alpha", true)};
  return index;
}

// A cache holding `pkg` 1.0 in its catalogue and its file.
struct Cache {
  // Writes the package file first and then the catalogue entry that points to it. The checks are
  // EXPECT because the ASSERT macros return from the enclosing function, which a constructor does
  // not allow.
  Cache() {
    EXPECT_TRUE(write_package_index(root, package("pkg", "1.0")).has_value());
    EXPECT_TRUE(update_index_meta(root, Pairs{{"pkg", "1.0"}}).has_value());
  }
  // Tests remove this file to show that a later answer comes from memory, or that a missing file
  // gives none.
  [[nodiscard]] Path file() const { return *package_index_path(root, "pkg", "1.0"); }

  // Must stay declared before `root`: members are initialised in declaration order, and the
  // initialiser of `root` reads the path of this directory.
  TempDir directory;
  Path root{directory.path()};
};

// Only the catalogue knows "Other", since no package file is written for it, so finding both
// packages shows that loading does not need the files. The second catalogue update adds to the
// first entry instead of replacing it.
TEST(InstalledIndex, LoadingReadsOnlyTheCatalogue) {
  Cache cache;
  ASSERT_TRUE(update_index_meta(cache.root, Pairs{{"Other", "2.0"}}).has_value());
  const InstalledIndex index = load_installed_index(cache.root);
  EXPECT_EQ(index.cache_root, cache.root);
  ASSERT_EQ(index.packages.size(), 2U);
  for (const auto &[name, entry] : index.packages) {
    // Both slots are still null right after loading, because they are filled by lookups.
    EXPECT_EQ(entry.exports.get(), nullptr) << name;
    EXPECT_EQ(entry.full_index.get(), nullptr) << name;
  }
  EXPECT_EQ(installed_version(index, "pkg"), SharedText("1.0"));
  EXPECT_EQ(installed_version(index, "Other"), SharedText("2.0"));
  // Package names are case-sensitive: "other" does not find "Other".
  EXPECT_FALSE(installed_version(index, "other").has_value());
}

// A missing catalogue is an ordinary state that gives an empty index, and a lookup in it answers
// null.
TEST(InstalledIndex, WithoutACatalogueThereAreNoPackages) {
  TempDir directory;
  const InstalledIndex index = load_installed_index(Path(directory.path()));
  EXPECT_TRUE(index.packages.empty());
  EXPECT_EQ(lookup_package_exports(index, "pkg"), nullptr);
}

TEST(InstalledIndex, ExportsComeFromTheSummaryView) {
  Cache cache;
  const InstalledIndex index = load_installed_index(cache.root);
  const ExportSummary *exports = lookup_package_exports(index, "pkg");
  ASSERT_NE(exports, nullptr);
  EXPECT_EQ(exports->attaches, std::vector<SharedText>{SharedText("stats4")});
  // The four fixture symbols become two names: `hidden` is dropped, the two `alpha` entries merge,
  // and `alpha` sorts before `zeta`.
  EXPECT_EQ(exports->exported_names,
            (std::vector<SharedText>{SharedText("alpha"), SharedText("zeta")}));
  EXPECT_TRUE(exports->is_exported("zeta"));
  EXPECT_FALSE(exports->is_exported("hidden"));
  // The full index is not read for exports.
  EXPECT_EQ(peek_package_index(index, "pkg"), nullptr);
  // The same answer, from the slot, once the file is gone.
  std::filesystem::remove(cache.file().fs());
  // Comparing pointers rather than contents shows that the stored summary itself is returned; with
  // the file removed, a second read could not succeed.
  EXPECT_EQ(lookup_package_exports(index, "pkg"), exports);
}

TEST(InstalledIndex, TheFullIndexAlsoFillsTheExports) {
  Cache cache;
  const InstalledIndex index = load_installed_index(cache.root);
  EXPECT_EQ(peek_package_index(index, "pkg"), nullptr);
  const PackageIndex *full = lookup_package_index(index, "pkg");
  ASSERT_NE(full, nullptr);
  // Comparing the whole index also checks that writing and reading the file keeps its fields,
  // symbol order and duplicate entries.
  EXPECT_EQ(*full, package("pkg", "1.0"));
  EXPECT_EQ(peek_package_index(index, "pkg"), full);
  // The file goes before exports are first asked for, so the summary below can only come from what
  // the full lookup left behind.
  std::filesystem::remove(cache.file().fs());
  const ExportSummary *exports = lookup_package_exports(index, "pkg");
  ASSERT_NE(exports, nullptr);
  EXPECT_EQ(*exports, summarize_package_index(*full));
}

TEST(InstalledIndex, SymbolsAreFoundByNameFirstEntryFirst) {
  Cache cache;
  const InstalledIndex index = load_installed_index(cache.root);
  const PackageIndex *full = lookup_package_index(index, "pkg");
  ASSERT_NE(full, nullptr);
  struct Case {
    std::string_view package;
    std::string_view name;
    const SymbolEntry *expected;
  };
  // The expected values are addresses inside the loaded index, so a lookup that returned an equal
  // copy would fail. `alpha` must give position 2, the first of its two entries, and `hidden` is
  // found although it is not exported.
  const Case cases[] = {
      {"pkg", "zeta", &full->symbols[0]},
      {"pkg", "hidden", &full->symbols[1]},
      {"pkg", "alpha", &full->symbols[2]},
      {"pkg", "Alpha", nullptr},
      {"pkg", "", nullptr},
      {"nopkg", "zeta", nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lookup_package_symbol(index, c.package, c.name), c.expected) << c.name;
  }
}

// Callers may still hold the pointer from the first exports lookup, so loading the full index
// later must leave that summary where it is.
TEST(InstalledIndex, ExportsLoadedFirstStayWhenTheFullIndexLoads) {
  Cache cache;
  const InstalledIndex index = load_installed_index(cache.root);
  const ExportSummary *exports = lookup_package_exports(index, "pkg");
  ASSERT_NE(exports, nullptr);
  ASSERT_NE(lookup_package_index(index, "pkg"), nullptr);
  EXPECT_EQ(lookup_package_exports(index, "pkg"), exports);
}

TEST(InstalledIndex, AMissingFileIsAbsentAndStaysAbsentUntilANewLoad) {
  Cache cache;
  std::filesystem::remove(cache.file().fs());
  const InstalledIndex index = load_installed_index(cache.root);
  EXPECT_EQ(lookup_package_exports(index, "pkg"), nullptr);
  EXPECT_EQ(lookup_package_index(index, "pkg"), nullptr);
  // The file is readable again from here on, but both slots already hold the answer "absent", and
  // this index does not look at the disk a second time.
  ASSERT_TRUE(write_package_index(cache.root, package("pkg", "1.0")).has_value());
  EXPECT_EQ(lookup_package_exports(index, "pkg"), nullptr);
  EXPECT_EQ(lookup_package_index(index, "pkg"), nullptr);
  EXPECT_EQ(peek_package_index(index, "pkg"), nullptr);

  // A new load starts with empty slots, so it sees the restored file.
  const InstalledIndex reloaded = load_installed_index(cache.root);
  EXPECT_NE(lookup_package_exports(reloaded, "pkg"), nullptr);
  EXPECT_NE(lookup_package_index(reloaded, "pkg"), nullptr);
}

TEST(InstalledIndex, AnAbsentFullIndexMakesTheExportsAbsentToo) {
  Cache cache;
  const InstalledIndex index = load_installed_index(cache.root);
  // Unreadable for the full reader, readable as a summary.
  TempDir &directory = cache.directory;
  // The name must match the file written by the Cache constructor, so that this text replaces the
  // valid index.
  directory.write("index/v4/pkg@1.0.json",
                  R"({"schema_version":4,"package":"pkg","version":"1.0","symbols":[]})");
  // The order of these two lookups matters: the failed full load settles the exports slot as well,
  // so the summary reader gets no chance to accept the file.
  EXPECT_EQ(lookup_package_index(index, "pkg"), nullptr);
  EXPECT_EQ(lookup_package_exports(index, "pkg"), nullptr);
}

// The catalogue entry is kept, but an empty version counts as no version, so there is nothing to
// look up for it.
TEST(InstalledIndex, AnEmptyVersionIsInTheMapButHasNoVersion) {
  TempDir directory;
  directory.write("index/v4/meta.json", R"({"schema_version":4,"packages":{"pkg":""}})");
  const InstalledIndex index = load_installed_index(Path(directory.path()));
  EXPECT_EQ(index.packages.count("pkg"), 1U);
  EXPECT_FALSE(installed_version(index, "pkg").has_value());
  EXPECT_EQ(lookup_package_exports(index, "pkg"), nullptr);
}

// The index is assembled by hand with no cache root. File lookups then answer null, while the
// version still comes from the map entry.
TEST(InstalledIndex, AnIndexWithoutACacheRootAnswersAbsent) {
  InstalledIndex index;
  index.packages.try_emplace("pkg", SharedText("1.0"));
  EXPECT_EQ(lookup_package_exports(index, "pkg"), nullptr);
  EXPECT_EQ(lookup_package_index(index, "pkg"), nullptr);
  EXPECT_EQ(lookup_package_exports(index, "absent"), nullptr);
  EXPECT_EQ(installed_version(index, "pkg"), SharedText("1.0"));
}

// A package upgraded or downgraded in place after its harvest: its file
// describes a version R no longer loads, so both lookups give none and the
// index says why. A library that holds no copy of it (an index built on
// another machine) tells nothing, and the file is used.
TEST(InstalledIndex, APackageTheLibraryNowHoldsAtAnotherVersionIsOutdated) {
  struct Case {
    const char *name;
    const char *installed; // the DESCRIPTION in the library; none when null
    const char *now;       // the version the message names; none when current
  };
  // Any difference in version makes the package outdated, in either direction. A DESCRIPTION that
  // names no version proves nothing and is treated like a library without a copy.
  constexpr Case kCopies[] = {
      {"the indexed version", "Package: pkg\nVersion: 1.0\n", nullptr},
      {"an upgrade", "Package: pkg\nVersion: 1.1\n", "1.1"},
      {"a downgrade", "Package: pkg\nVersion: 0.9-2\n", "0.9-2"},
      {"no copy in the library", nullptr, nullptr},
      {"a DESCRIPTION without a version", "Package: pkg\n", nullptr},
  };
  for (const Case &one : kCopies) {
    SCOPED_TRACE(one.name);
    // Whichever lookup comes first has to notice the outdated package, so both orders run. Each
    // gets a fresh library, cache and index, because answers once given are kept.
    for (const bool full_first : {false, true}) {
      TempDir library;
      if (one.installed != nullptr) {
        library.write("pkg/DESCRIPTION", one.installed);
      }
      TempDir directory;
      const Path root(directory.path());
      PackageIndex indexed = package("pkg", "1.0");
      indexed.lib_path = library.path();
      ASSERT_TRUE(write_package_index(root, indexed).has_value());
      ASSERT_TRUE(update_index_meta(root, Pairs{{"pkg", "1.0"}}).has_value());
      const InstalledIndex index = load_installed_index(root);
      // Loading alone reports nothing, even when the library already holds another version; the
      // comparison happens during a lookup.
      EXPECT_TRUE(outdated_packages(index).empty());
      const PackageIndex *full = full_first ? lookup_package_index(index, "pkg") : nullptr;
      const ExportSummary *exports = lookup_package_exports(index, "pkg");
      if (!full_first) {
        full = lookup_package_index(index, "pkg");
      }
      const bool outdated = one.now != nullptr;
      EXPECT_EQ(exports == nullptr, outdated);
      EXPECT_EQ(full == nullptr, outdated);
      if (outdated) {
        // Both lookups have failed by now, yet the list must hold exactly one message for the
        // package.
        EXPECT_EQ(outdated_packages(index),
                  std::vector<std::string>{"pkg was indexed at 1.0, and " + library.path() +
                                           " now holds " + one.now});
      } else {
        EXPECT_TRUE(outdated_packages(index).empty());
      }
    }
  }
}

TEST(InstalledIndex, ReferencesSurviveMovingTheIndex) {
  Cache cache;
  InstalledIndex index = load_installed_index(cache.root);
  const ExportSummary *exports = lookup_package_exports(index, "pkg");
  // Pointers handed out before the move must stay valid and must still be what the new owner
  // returns.
  const InstalledIndex moved = std::move(index);
  EXPECT_EQ(lookup_package_exports(moved, "pkg"), exports);
}

TEST(InstalledIndex, ConcurrentLookupsShareOneLoad) {
  Cache cache;
  // Runs with 2, 8, 14 and 20 packages. The files and the catalogue are written before each
  // round's index is loaded, so its threads meet only empty slots.
  for (int package_count = 2; package_count <= 20; package_count += 6) {
    Pairs pairs;
    for (int number = 0; number < package_count; ++number) {
      const std::string name = "pkg" + std::to_string(number);
      ASSERT_TRUE(write_package_index(cache.root, package(name, "1.0")).has_value());
      pairs.emplace_back(name, "1.0");
    }
    ASSERT_TRUE(update_index_meta(cache.root, pairs).has_value());
    const InstalledIndex index = load_installed_index(cache.root);
    constexpr int kThreads = 8;
    // Sized before any thread starts, and each thread appends only to its own inner vector, so
    // recording results needs no lock.
    std::vector<std::vector<const void *>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      // The loop variable is captured by value because it changes while the threads run. The
      // references stay valid since the threads are joined before the round ends.
      threads.emplace_back([&, thread] {
        for (int number = 0; number < package_count; ++number) {
          const std::string name = "pkg" + std::to_string(number);
          // Half the threads start with the exports, half with the index.
          if (thread % 2 == 0) {
            seen[thread].push_back(lookup_package_exports(index, name));
            seen[thread].push_back(lookup_package_index(index, name));
          } else {
            // The full index is looked up first but recorded second, so both branches store
            // exports and then index, and the sequences can be compared directly.
            const void *full = lookup_package_index(index, name);
            seen[thread].push_back(lookup_package_exports(index, name));
            seen[thread].push_back(full);
          }
        }
      });
    }
    for (std::thread &thread : threads) {
      thread.join();
    }
    // Equal addresses across the threads mean that they all received the same loaded objects, not
    // equal copies from separate loads.
    for (int thread = 1; thread < kThreads; ++thread) {
      EXPECT_EQ(seen[thread], seen[0]);
    }
    // Without this, threads that all got null would also agree with each other.
    for (const void *pointer : seen[0]) {
      EXPECT_NE(pointer, nullptr);
    }
  }
}

TEST(ExportSummary, SummarisingKeepsAttachesAndExportedNames) {
  const ExportSummary summary = summarize_package_index(package("pkg", "1.0"));
  EXPECT_EQ(summary.attaches, std::vector<SharedText>{SharedText("stats4")});
  EXPECT_EQ(summary.exported_names,
            (std::vector<SharedText>{SharedText("alpha"), SharedText("zeta")}));
  // An index with no symbols and no attached packages gives the empty summary.
  EXPECT_EQ(summarize_package_index(PackageIndex{}), ExportSummary{});
}

} // namespace
} // namespace orvex::rindex
