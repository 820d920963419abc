// The catalogue: what reads as which catalogue, the merge and its exact
// layout, the stamp, the pruning of other schema directories, the
// up-to-date test, and the manifest readers.
#include "src/rindex/index_meta.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/rindex/manifest.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using orvex::testing::TempDir;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads in binary mode so that the exact-layout comparisons see the newline bytes as they are on
// disk. A file that cannot be opened gives an empty string, so a missing catalogue shows up as a
// failed comparison and not as an exception.
std::string read_text(const Path &path) {
  std::ifstream in(path.str(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Plants catalogue text without going through update_index_meta, which lets a test use text the
// writer would not produce. The v4 in the path has to move together with kIndexSchemaVersion:
// under a stale directory name the reader would find no file, and the cases that expect an empty
// catalogue would still pass.
void write_meta(const TempDir &cache, std::string_view text) {
  cache.write("index/v4/meta.json", text);
}

TEST(IndexMeta, WhatEachFileReadsAs) {
  struct Case {
    const char *name;
    std::string_view text;
    // None: the empty catalogue.
    std::optional<std::map<std::string, std::string, std::less<>>> packages;
  };
  // Repeats are judged by where they stand. Inside packages the later version wins, so
  // "a":"1","a":"2" reads as 2, while a second schema_version or packages member at the top level
  // refuses the whole file. Unknown top-level members are skipped whatever their value.
  const Case cases[] = {
      {"two packages",
       R"({"schema_version":4,"packages":{"b":"2.0","a":"1.0"}})",
       {{{"a", "1.0"}, {"b", "2.0"}}}},
      {"no packages", R"({"schema_version":4,"packages":{}})", {{}}},
      {"an extra member of any value",
       R"({"extra":[1,{"x":null}],"schema_version":4,"packages":{"a":"1"},"more":"x"})",
       {{{"a", "1"}}}},
      {"a name repeated inside packages keeps the later version",
       R"({"schema_version":4,"packages":{"a":"1","a":"2"}})",
       {{{"a", "2"}}}},
      {"white space around",
       " \n{\"schema_version\":4,\"packages\":{\"a\":\"1\"}}\n\n",
       {{{"a", "1"}}}},
      {"schema version 2", R"({"schema_version":2,"packages":{"a":"1"}})", std::nullopt},
      {"schema version 3", R"({"schema_version":3,"packages":{"a":"1"}})", std::nullopt},
      {"schema version 5", R"({"schema_version":5,"packages":{"a":"1"}})", std::nullopt},
      {"a version that is a number", R"({"schema_version":4,"packages":{"a":1}})", std::nullopt},
      {"packages twice", R"({"schema_version":4,"packages":{"a":"1"},"packages":{}})",
       std::nullopt},
      {"schema_version twice", R"({"schema_version":4,"schema_version":4,"packages":{}})",
       std::nullopt},
      {"no packages member", R"({"schema_version":4})", std::nullopt},
      {"no schema_version", R"({"packages":{}})", std::nullopt},
      {"a fractional schema version", R"({"schema_version":4.5,"packages":{}})", std::nullopt},
      {"a negative schema version", R"({"schema_version":-3,"packages":{}})", std::nullopt},
      {"packages as an array", R"({"schema_version":4,"packages":[]})", std::nullopt},
      {"text after the object", R"({"schema_version":4,"packages":{}} {})", std::nullopt},
      {"not JSON", "schema_version = 3", std::nullopt},
      {"an array", "[3]", std::nullopt},
  };
  // Each case gets its own directory, so no catalogue from an earlier case can be read by a later
  // one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir cache;
    write_meta(cache, c.text);
    const IndexMeta meta = read_index_meta(Path(cache.path()));
    // Holds for refused files too: a text that says version 2 reads as an empty catalogue of the
    // current version, not as one of version 2.
    EXPECT_EQ(meta.schema_version, kIndexSchemaVersion);
    // A refused file and a catalogue without packages compare against the same empty map, because
    // the reader reports no error that would tell them apart.
    EXPECT_EQ(meta.packages,
              c.packages.value_or(std::map<std::string, std::string, std::less<>>{}));
  }
}

TEST(IndexMeta, WithoutAFileEverythingIsAbsentAndTheFirstUpdateWritesIt) {
  TempDir cache;
  const Path root(cache.path());
  EXPECT_EQ(read_index_meta(root), IndexMeta{});
  EXPECT_FALSE(indexed_version(root, "a").has_value());
  EXPECT_FALSE(index_meta_stamp(root).has_value());

  // The pairs are given with zoo first, yet the file below lists Rcpp first: entries are written
  // in key order, not in the order they arrive. The expected text also ends at the closing brace,
  // without a final newline.
  ASSERT_TRUE(update_index_meta(root, Pairs{{"zoo", "1.8-12"}, {"Rcpp", "1.0.11"}}).has_value());
  EXPECT_EQ(read_text(index_meta_path(root)), "{\n"
                                              "  \"schema_version\": 4,\n"
                                              "  \"packages\": {\n"
                                              "    \"Rcpp\": \"1.0.11\",\n"
                                              "    \"zoo\": \"1.8-12\"\n"
                                              "  }\n"
                                              "}");
  EXPECT_EQ(indexed_version(root, "zoo"), "1.8-12");
  // Names are matched with their case, so the stored Rcpp is not found as rcpp.
  EXPECT_FALSE(indexed_version(root, "rcpp").has_value());
  EXPECT_TRUE(index_meta_stamp(root).has_value());
}

TEST(IndexMeta, UpdatesMergeIntoTheCatalogueAndNeverRemove) {
  TempDir cache;
  const Path root(cache.path());
  ASSERT_TRUE(update_index_meta(root, Pairs{{"a", "1.0"}, {"b", "2.0"}}).has_value());
  ASSERT_TRUE(update_index_meta(root, Pairs{{"b", "2.1"}, {"c", "0.1"}}).has_value());
  // The second update leaves a at 1.0, moves b from 2.0 to 2.1 and adds c. The extra parentheses
  // keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(read_index_meta(root).packages, (std::map<std::string, std::string, std::less<>>{
                                                {"a", "1.0"}, {"b", "2.1"}, {"c", "0.1"}}));
  // Within one update the last pair for a name wins, so c goes from 0.1 to 0.3 and 0.2 is never
  // seen.
  ASSERT_TRUE(update_index_meta(root, Pairs{{"c", "0.2"}, {"c", "0.3"}}).has_value());
  EXPECT_EQ(indexed_version(root, "c"), "0.3");
  EXPECT_EQ(indexed_version(root, "a"), "1.0");
}

// Both old texts read as the empty catalogue, so the merge has nothing to carry over and the entry
// named old is gone after the first update.
TEST(IndexMeta, AnUnusableCatalogueIsReplacedByTheNewEntriesAlone) {
  for (std::string_view old : {R"({"schema_version":2,"packages":{"old":"1"}})", "garbage"}) {
    SCOPED_TRACE(old);
    TempDir cache;
    const Path root(cache.path());
    write_meta(cache, old);
    ASSERT_TRUE(update_index_meta(root, Pairs{{"new", "1"}}).has_value());
    EXPECT_EQ(read_text(index_meta_path(root)),
              "{\n  \"schema_version\": 4,\n  \"packages\": {\n    \"new\": \"1\"\n  }\n}");
  }
}

TEST(IndexMeta, ConcurrentUpdatesOfDifferentPackagesKeepEveryPackage) {
  // Twelve runs merge their own packages into one catalogue at once, as
  // parallel `orvex index` runs into one cache do. A merge that read the
  // catalogue while another was between its read and its rename would drop
  // that other run's packages.
  TempDir cache;
  const Path root(cache.path());
  constexpr int kWriters = 12;
  constexpr int kRounds = 20;
  std::vector<std::thread> writers;
  std::vector<bool> failed(kWriters, false);
  for (int writer = 0; writer < kWriters; ++writer) {
    // The writer number is captured by value because the loop changes it while earlier threads are
    // still running. The rest is captured by reference and has to stay alive until the joins
    // below.
    writers.emplace_back([&, writer] {
      for (int round = 0; round < kRounds; ++round) {
        // Writer and round make each name unique, 12 times 20 or 240 names in all. No update
        // replaces another's entry, so a name missing at the end can only mean a lost merge.
        const Pairs one{{fmt::format("p{}_{}", writer, round), "1.0"}};
        if (!update_index_meta(root, one)) {
          failed[static_cast<std::size_t>(writer)] = true;
        }
      }
    });
  }
  for (std::thread &writer : writers) {
    // The joins have to come before the catalogue is read, or the check could run while updates
    // are still under way.
    writer.join();
  }
  EXPECT_EQ(std::count(failed.begin(), failed.end(), true), 0);
  const IndexMeta meta = read_index_meta(root);
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_TRUE(meta.packages.contains(fmt::format("p{}_{}", writer, round)))
          << writer << " " << round;
    }
  }
}

TEST(IndexMeta, AnEmptyUpdateCreatesNothing) {
  TempDir cache;
  // The root is a subdirectory that does not exist yet, because the scratch directory itself is
  // already there and could not show whether the update created anything.
  const Path root(cache.path() + "/cache");
  ASSERT_TRUE(update_index_meta(root, Pairs{}).has_value());
  EXPECT_FALSE(std::filesystem::exists(root.fs()));
}

TEST(IndexMeta, AnUnsafeCatalogueNameIsRecordedButNeverBecomesAPath) {
  TempDir cache;
  const Path root(cache.path() + "/cache");
  // A file that a path built from the name would reach.
  cache.write("escape@1.json", R"({"schema_version":4,"package":"x","version":"1","lib_path":"/l",)"
                               R"("harvested_at":0,"symbols":[]})");
  // In the catalogue the name is just a JSON key, so it is stored as given. The update also
  // creates index/v4, the directory from which the parent steps of such a path would resolve.
  ASSERT_TRUE(update_index_meta(root, Pairs{{"../../../escape", "1"}}).has_value());
  EXPECT_EQ(indexed_version(root, "../../../escape"), "1");
  EXPECT_FALSE(read_package_index(root, "../../../escape", "1").has_value());
  EXPECT_FALSE(is_package_index_current(root, "../../../escape", "1", Path("/l"), true));
}

TEST(IndexMeta, AnUncreatableDirectoryIsAnIoErrorAndWritesNothing) {
  TempDir cache;
  // A plain file named index stands where the directory has to go, so index/v4 cannot be created
  // beneath it.
  cache.write("index", "a file where the directory belongs");
  const CacheResult<void> updated = update_index_meta(Path(cache.path()), Pairs{{"a", "1"}});
  // Has to stop the test on failure, since error() may be called only on a result that holds no
  // value.
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().kind(), CacheErrorKind::Io);
  EXPECT_TRUE(updated.error().to_string().starts_with("cache I/O error: "));
}

TEST(IndexMeta, TheStampChangesWhenTheFileIsRewritten) {
  TempDir cache;
  const Path root(cache.path());
  ASSERT_TRUE(update_index_meta(root, Pairs{{"a", "1"}}).has_value());
  const std::optional<IndexMetaStamp> first = index_meta_stamp(root);
  ASSERT_TRUE(first.has_value());
  // Two stamps of an untouched file are equal, so a reader can compare stamps to learn whether its
  // copy is still current.
  EXPECT_EQ(index_meta_stamp(root), first);
  // Adding an entry makes the file longer, so the stamps differ even if both writes fall within
  // one tick of the file system's clock.
  ASSERT_TRUE(update_index_meta(root, Pairs{{"bb", "22"}}).has_value());
  const std::optional<IndexMetaStamp> second = index_meta_stamp(root);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first); // the size differs
  std::filesystem::remove(index_meta_path(root).fs());
  EXPECT_FALSE(index_meta_stamp(root).has_value());
}

// A directory goes when its name is a lower-case v and a number other than the current 4, and its
// meta.json reads as a catalogue. The entries below each miss one of these conditions or meet them
// all.
TEST(IndexMeta, PruningRemovesOnlyOldSchemaDirectoriesOfOurOwn) {
  TempDir cache;
  const std::string meta = R"({"schema_version":2,"packages":{"a":"1"}})";
  cache.write("index/v2/meta.json", meta);
  cache.write("index/v2/a@1.json", "{}");
  cache.write("index/v3/meta.json", R"({"schema_version":3,"packages":{}})");
  // A higher number than the current one goes as well: what counts is that the schema differs, not
  // that it is older.
  cache.write("index/v10/meta.json", R"({"schema_version":10,"packages":{}})");
  cache.write("index/v4/meta.json", R"({"schema_version":4,"packages":{}})");
  cache.write("index/vtmp/meta.json", meta);
  cache.write("index/v2.txt", meta);
  cache.write("index/V2/meta.json", meta);
  cache.write("index/old/meta.json", meta);
  // Here and in v6 the number fits but no catalogue is found inside, so both directories stay.
  cache.write("index/v5/notes.txt", "not ours");
  cache.write("index/v6/meta.json", "not a catalogue");
  cache.write("elsewhere/meta.json", meta);
  cache.write("elsewhere/keep.txt", "kept");
  // The link has a matching name and leads to a valid catalogue. Pruning removes the link itself,
  // as v1 is absent from the expected list, but must not delete through it, which keep.txt proves.
  std::filesystem::create_directory_symlink(cache / "elsewhere", cache / "index/v1");

  prune_old_index_dirs(Path(cache.path()));
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(cache / "index")) {
    left.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before comparing. Upper case
  // sorts first, which puts V2 at the front.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"V2", "old", "v2.txt", "v4", "v5", "v6", "vtmp"}));
  EXPECT_TRUE(std::filesystem::exists(cache / "elsewhere/keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(cache / "index/v4/meta.json"));
}

TEST(IndexMeta, PruningWithoutAnIndexDirectoryDoesNothing) {
  TempDir cache;
  prune_old_index_dirs(Path(cache.path()));
  // Here even the root is absent. The check below also shows that neither call creates a directory
  // on the way.
  prune_old_index_dirs(Path(cache / "missing"));
  EXPECT_TRUE(std::filesystem::is_empty(cache.path()));
}

// Package and version are fixed to the hello 0.1.0 that the currency test asks about, leaving the
// library and the help flag as the parts a case can vary.
PackageIndex indexed_package(std::string_view lib_path, bool help) {
  PackageIndex index;
  index.package = SharedText("hello");
  index.version = SharedText("0.1.0");
  index.lib_path = std::string(lib_path);
  index.help_harvested = help;
  return index;
}

TEST(IndexMeta, APackageIsCurrentOnlyWhenItsFileMatchesTheHarvestAskedFor) {
  struct Case {
    const char *name;
    bool catalogued;
    std::string_view catalogue_version;
    bool file_written;
    bool file_help;
    std::string_view asked_library;
    bool asked_help;
    bool current;
  };
  // Catalogue and package file are set up independently, since neither is enough alone. The help
  // flag must be equal in both directions: a file harvested with help is not current for a run
  // without it. Libraries are compared as paths, so a trailing slash makes no difference.
  const Case cases[] = {
      {"everything matches", true, "0.1.0", true, true, "/usr/lib/R/library", true, true},
      {"the library written another way", true, "0.1.0", true, true, "/usr/lib/R/library/", true,
       true},
      {"another version catalogued", true, "0.2.0", true, true, "/usr/lib/R/library", true, false},
      {"not catalogued", false, "", true, true, "/usr/lib/R/library", true, false},
      {"no file", true, "0.1.0", false, true, "/usr/lib/R/library", true, false},
      {"another library", true, "0.1.0", true, true, "/home/u/R/library", true, false},
      {"help asked for, harvested without", true, "0.1.0", true, false, "/usr/lib/R/library", true,
       false},
      {"harvested with help, asked without", true, "0.1.0", true, true, "/usr/lib/R/library", false,
       false},
      {"both without help", true, "0.1.0", true, false, "/usr/lib/R/library", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir cache;
    const Path root(cache.path());
    if (c.catalogued) {
      ASSERT_TRUE(
          update_index_meta(root, Pairs{{"hello", std::string(c.catalogue_version)}}).has_value());
    }
    if (c.file_written) {
      ASSERT_TRUE(write_package_index(root, indexed_package("/usr/lib/R/library", c.file_help))
                      .has_value());
    }
    EXPECT_EQ(is_package_index_current(root, "hello", "0.1.0", Path(c.asked_library), c.asked_help),
              c.current);
  }
}

TEST(IndexMeta, AFileThatDoesNotReadBackIsNotCurrent) {
  TempDir cache;
  const Path root(cache.path());
  ASSERT_TRUE(update_index_meta(root, Pairs{{"hello", "0.1.0"}}).has_value());
  // The catalogue entry is right and the file has the expected name, but its content stops after
  // the package name. The answer therefore has to come from reading the file, not from finding it.
  cache.write("index/v4/hello@0.1.0.json", R"({"schema_version":4,"package":"hello"})");
  EXPECT_FALSE(is_package_index_current(root, "hello", "0.1.0", Path("/lib"), true));
}

TEST(Manifest, ReadsEntriesAndRefusesBrokenOnes) {
  struct Case {
    const char *name;
    std::string_view text;
    std::optional<Manifest> expected;
  };
  // Expected by two cases: b has a null sha256 in one and no sha256 member in the other, and both
  // read as nullopt.
  Manifest two;
  two.packages["a"] = PackageEntry{"1.0", "abc"};
  two.packages["b"] = PackageEntry{"2.0", std::nullopt};
  Manifest later;
  later.packages["a"] = PackageEntry{"2", std::nullopt};
  // Unlike in the catalogue, a missing packages member is a valid empty manifest, while packages
  // of null is refused. A repeated package name takes the later entry, but a repeated version
  // within one entry refuses the whole manifest.
  const Case cases[] = {
      {"entries with and without sha256",
       R"({"packages":{"a":{"version":"1.0","sha256":"abc"},"b":{"version":"2.0","sha256":null}}})",
       two},
      {"no packages member", R"({"generated":"today"})", Manifest{}},
      {"extra members in an entry",
       R"({"packages":{"a":{"version":"1.0","sha256":"abc","size":3},"b":{"version":"2.0"}}})",
       two},
      {"a name twice keeps the later entry",
       R"({"packages":{"a":{"version":"1"},"a":{"version":"2"}}})", later},
      {"an entry without version", R"({"packages":{"a":{"sha256":"x"}}})", std::nullopt},
      {"a numeric version", R"({"packages":{"a":{"version":1}}})", std::nullopt},
      {"a numeric sha256", R"({"packages":{"a":{"version":"1","sha256":5}}})", std::nullopt},
      {"version twice", R"({"packages":{"a":{"version":"1","version":"2"}}})", std::nullopt},
      {"packages twice", R"({"packages":{},"packages":{}})", std::nullopt},
      {"packages of null", R"({"packages":null})", std::nullopt},
      {"text after the object", R"({} x)", std::nullopt},
      {"not an object", R"([])", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Manifest> manifest = parse_manifest(c.text);
    // An empty expected value means that parsing must fail, and then the error must carry some
    // text. The exact wording is checked in the next test.
    if (c.expected) {
      ASSERT_TRUE(manifest.has_value()) << manifest.error().to_string();
      EXPECT_EQ(*manifest, *c.expected);
    } else {
      ASSERT_FALSE(manifest.has_value());
      EXPECT_FALSE(manifest.error().to_string().empty());
    }
  }
}

TEST(Manifest, ErrorsSayWhatIsWrong) {
  EXPECT_EQ(parse_package_entry(R"({"sha256":"x"})").error().to_string(),
            "missing member `version`");
  EXPECT_EQ(parse_package_entry(R"({"version":"1","version":"2"})").error().to_string(),
            "duplicate member `version`");
  // A null sha256 is accepted and reads like an absent one, whereas version is required.
  EXPECT_EQ(parse_package_entry(R"({"version":"1","sha256":null})").value(),
            (PackageEntry{"1", std::nullopt}));
}

} // namespace
} // namespace orvex::rindex
