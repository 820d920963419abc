// Indexing packages into the cache: one package's job (not installed,
// failed, up to date, written), the parallel run over many names with its
// order, repeats and closing merge, the attach probe after it, a cache that
// cannot be written, and the reads of a code database with their errors.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/rindex/harvest.hpp"
#include "src/rindex/index_job.hpp"
#include "src/rindex/index_meta.hpp"
#include "tests/rindex/harvest_fixture.hpp"

namespace orvex::rindex {
namespace {

namespace fs = std::filesystem;
namespace rds = orvex::test::rds;
using rds::Node;
using test_fixture::closure;
using test_fixture::FakePackage;
using test_fixture::missing_arg;
using test_fixture::write_package;

// Lets a test write plain literals where the functions under test take SharedText. Order and
// repeats are kept, and the tests of input order depend on that.
std::vector<SharedText> texts(std::initializer_list<std::string_view> names) {
  std::vector<SharedText> out;
  for (const std::string_view name : names) {
    out.emplace_back(name);
  }
  return out;
}

// A library with a few packages and a cache beside it.
struct Library {
  // Has to stay the first member: members are initialised in the order of declaration, and both
  // paths below are built from it.
  testing::TempDir dir;
  std::vector<Path> libraries;
  // Only a path. The constructor does not create the directory, so a test can tell from its
  // absence that nothing was written.
  Path cache;

  // alpha exports its one function `f`, which is the `(1)` in the expected texts; beta has no code
  // and so counts 0. alpha names no version and comes out as 1.0, the fixture's default.
  Library() : libraries{Path(dir / "lib")}, cache(dir / "cache") {
    dir.make_directory("lib");
    write_package(dir, "lib",
                  {.name = "alpha",
                   .namespace_file = "export(f)\n",
                   .code = std::vector<std::pair<std::string, Node>>{
                       {"f", closure({{"x", missing_arg()}})}}});
    write_package(dir, "lib", {.name = "beta", .version = "2.1-3"});
  }

  // The parameters run force, help, while the context is filled help first, then force.
  // `context(false, true)` therefore asks for help without forcing.
  [[nodiscard]] IndexJobContext context(bool force = false, bool help = false) const {
    return IndexJobContext{help, force, libraries, 1700000000, cache};
  }
};

// Turns an outcome into one line of text, so that a failed comparison prints what happened and a
// whole run can be compared as a list of strings.
std::string describe(const HarvestOutcome &outcome) {
  return std::visit(
      [](const auto &o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        // The choice is made at compile time because each branch reads fields that the other
        // alternatives need not have; `symbols`, for one, is read for Indexed only.
        if constexpr (std::is_same_v<T, Indexed>) {
          return fmt::format("indexed {}@{} ({})", o.name.view(), o.version.view(), o.symbols);
        } else if constexpr (std::is_same_v<T, UpToDate>) {
          return fmt::format("up to date {}@{}", o.name.view(), o.version.view());
        } else if constexpr (std::is_same_v<T, NotInstalled>) {
          return fmt::format("not installed {}", o.name.view());
        } else {
          // Takes whatever alternative is left. A new one added to the variant would land here and
          // compile only if it has a `name` and an `error`.
          return fmt::format("failed {}: {}", o.name.view(), o.error);
        }
      },
      outcome);
}

// Keeps one line per outcome in the order given, so comparing the lists also checks the order of
// the run.
std::vector<std::string> describe(const std::vector<HarvestOutcome> &outcomes) {
  std::vector<std::string> out;
  for (const HarvestOutcome &outcome : outcomes) {
    out.push_back(describe(outcome));
  }
  return out;
}

TEST(IndexJobTest, ANameNoLibraryHoldsIsNotInstalledAndLeavesTheCacheAlone) {
  const Library lib;
  EXPECT_EQ(describe(index_package_job(lib.context(), SharedText("gamma"))), "not installed gamma");
  // Looking for a package must not create the cache directory as a side effect.
  EXPECT_FALSE(fs::exists(lib.cache.fs()));
}

TEST(IndexJobTest, BadNamesAndBrokenPackagesFail) {
  const Library lib;
  // A directory without a DESCRIPTION counts as not installed. Once there is a DESCRIPTION, a
  // fault in it is a failure with a reason, as the next two packages show.
  lib.dir.make_directory("lib/nodesc");
  lib.dir.write("lib/nopkg/DESCRIPTION", "Version: 1.0\n");
  // The directory is `other` but the Package field says `another`; the two have to agree.
  lib.dir.write("lib/other/DESCRIPTION", "Package: another\nVersion: 1.0\n");
  const struct {
    std::string_view name;
    std::string expected;
  } cases[] = {
      {"../lib/alpha", "failed ../lib/alpha: `../lib/alpha` is not a valid R package name"},
      {"nodesc", "not installed nodesc"},
      {"nopkg", "failed nopkg: malformed DESCRIPTION: no Package field"},
      {"other",
       fmt::format("failed other: {} holds the package another, not other", lib.dir / "lib/other")},
  };
  // Joined to the library path, `../lib/alpha` would lead to the alpha that does exist. That it
  // fails shows that a name is judged by its form and not by what is on disk.
  for (const auto &c : cases) {
    EXPECT_EQ(describe(index_package_job(lib.context(), SharedText(c.name))), c.expected);
  }
}

TEST(IndexJobTest, WritesAPackageOnceAndThenFindsItUpToDate) {
  const Library lib;
  EXPECT_EQ(describe(index_package_job(lib.context(), SharedText("alpha"))),
            "indexed alpha@1.0 (1)");
  // The path is made from the name and the version together, so the test needs the version that
  // the job reported.
  const auto path = package_index_path(lib.cache, "alpha", "1.0");
  ASSERT_TRUE(path);
  EXPECT_TRUE(fs::is_regular_file(path->fs()));
  // The job never writes the catalogue: without it the package is not current.
  EXPECT_EQ(describe(index_package_job(lib.context(), SharedText("alpha"))),
            "indexed alpha@1.0 (1)");

  // Records the version by hand, which harvest_packages does in its closing merge. From here on
  // the job can find the package current.
  const std::vector<std::pair<std::string, std::string>> recorded{{"alpha", "1.0"}};
  ASSERT_TRUE(update_index_meta(lib.cache, recorded));
  EXPECT_EQ(describe(index_package_job(lib.context(), SharedText("alpha"))),
            "up to date alpha@1.0");
  // Forced, or asked with help where the file was written without: written again.
  EXPECT_EQ(describe(index_package_job(lib.context(true), SharedText("alpha"))),
            "indexed alpha@1.0 (1)");
  // The forced run just above wrote the file without help, so this request cannot be met by what
  // is stored, even though the recorded version matches.
  EXPECT_EQ(describe(index_package_job(lib.context(false, true), SharedText("alpha"))),
            "indexed alpha@1.0 (1)");
}

TEST(IndexJobTest, ARecordedVersionMustMatchByteForByte) {
  // Each of these is close to `1.0`, and `1.00` is even the same number, yet none may count as
  // current. A new Library in every round keeps one recorded version from reaching the next.
  for (const std::string_view recorded : {"1.0 ", "1.00", "1.0-0"}) {
    const Library lib;
    // Index 0 is the first alternative of the outcome variant, so reordering the alternatives
    // would change what this line checks.
    ASSERT_TRUE(index_package_job(lib.context(), SharedText("alpha")).index() == 0);
    const std::vector<std::pair<std::string, std::string>> pairs{{"alpha", std::string(recorded)}};
    ASSERT_TRUE(update_index_meta(lib.cache, pairs));
    EXPECT_EQ(describe(index_package_job(lib.context(), SharedText("alpha"))),
              "indexed alpha@1.0 (1)")
        << recorded;
  }
}

TEST(IndexJobTest, APackageInTwoLibrariesIsHarvestedFromTheFirst) {
  Library lib;
  write_package(lib.dir, "first", {.name = "beta", .version = "9.0"});
  // Put at the front because the order of the list decides: beta is now found here as 9.0, before
  // the 2.1-3 in `lib`.
  lib.libraries.insert(lib.libraries.begin(), Path(lib.dir / "first"));
  EXPECT_EQ(describe(index_package_job(lib.context(), SharedText("beta"))), "indexed beta@9.0 (0)");
  const auto index = read_package_index(lib.cache, "beta", "9.0");
  ASSERT_TRUE(index);
  // The index stores the library directory, not the directory of the package inside it.
  EXPECT_EQ(index->lib_path, lib.dir / "first");
}

TEST(HarvestPackagesTest, GivesOneOutcomePerNameInInputOrderAndMergesTheCatalogue) {
  const Library lib;
  for (int i = 0; i < 24; ++i) {
    write_package(lib.dir, "lib", {.name = fmt::format("pkg{}", i)});
  }
  // The repeated alpha and the missing gamma each need an outcome of their own, so the result has
  // as many entries as the input.
  std::vector<SharedText> names = texts({"beta", "gamma", "alpha", "alpha"});
  // Asked for from pkg23 down to pkg0, the reverse of how they were written, so results sorted by
  // name or left in order of creation would not match.
  for (int i = 23; i >= 0; --i) {
    names.emplace_back(fmt::format("pkg{}", i));
  }
  // The last argument is the harvest time that is stored in each index written; the runs use 7, 8
  // and 9 so that a file shows which of them wrote it.
  auto outcomes = harvest_packages(names, lib.cache, lib.libraries, {.help = false}, 7);
  ASSERT_TRUE(outcomes) << outcomes.error().to_string();
  ASSERT_EQ(outcomes->size(), names.size());
  std::vector<std::string> expected{"indexed beta@2.1-3 (0)", "not installed gamma",
                                    "indexed alpha@1.0 (1)", "indexed alpha@1.0 (1)"};
  for (int i = 23; i >= 0; --i) {
    expected.push_back(fmt::format("indexed pkg{}@1.0 (0)", i));
  }
  EXPECT_EQ(describe(*outcomes), expected);
  const IndexMeta meta = read_index_meta(lib.cache);
  // 24 numbered packages plus alpha and beta. The repeated alpha adds no second entry and gamma
  // adds none.
  EXPECT_EQ(meta.packages.size(), 26U);
  EXPECT_EQ(meta.packages.at("beta"), "2.1-3");
  EXPECT_FALSE(meta.packages.contains("gamma"));
  const auto alpha = read_package_index(lib.cache, "alpha", "1.0");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->harvested_at, 7U);

  // A second run finds everything current, a repeated name twice.
  outcomes = harvest_packages(texts({"alpha", "alpha", "beta"}), lib.cache, lib.libraries,
                              {.help = false}, 8);
  ASSERT_TRUE(outcomes);
  // Nothing is recorded by hand here: the packages are current because the first run merged its
  // versions into the catalogue.
  EXPECT_EQ(describe(*outcomes),
            (std::vector<std::string>{"up to date alpha@1.0", "up to date alpha@1.0",
                                      "up to date beta@2.1-3"}));
  outcomes = harvest_packages(texts({"alpha"}), lib.cache, lib.libraries,
                              {.help = false, .force = true}, 9);
  ASSERT_TRUE(outcomes);
  EXPECT_EQ(describe(*outcomes), (std::vector<std::string>{"indexed alpha@1.0 (1)"}));
  // The time 9 proves that the forced run replaced the file, since an index left alone would still
  // hold 7.
  EXPECT_EQ(read_package_index(lib.cache, "alpha", "1.0")->harvested_at, 9U);
}

TEST(HarvestPackagesTest, AnEmptyListWritesNothingAndStillPrunesOldSchemas) {
  const Library lib;
  // The index directory is one of several siblings, each for a schema; `v2` stands beside the
  // current one.
  const Path old = index_dir(lib.cache).parent()->join(Path("v2"));
  lib.dir.write("cache/index/v2/meta.json", R"({"schema_version":2,"packages":{}})");
  auto outcomes = harvest_packages({}, lib.cache, lib.libraries, {.help = false}, 1);
  ASSERT_TRUE(outcomes);
  EXPECT_TRUE(outcomes->empty());
  EXPECT_FALSE(fs::exists(old.fs()));
  // With no outcome to record, the run does not create an empty catalogue either.
  EXPECT_FALSE(fs::exists(index_meta_path(lib.cache).fs()));
}

TEST(HarvestPackagesTest, ACacheThatCannotBeWrittenIsOneError) {
  const Library lib;
  // A file where the cache directory should be: nothing can be made below it.
  lib.dir.write("cache", "not a directory");
  auto outcomes =
      harvest_packages(texts({"alpha", "beta"}), lib.cache, lib.libraries, {.help = false}, 1);
  // Both packages meet the same obstacle, so the call as a whole fails once instead of returning a
  // failed outcome for each name.
  ASSERT_FALSE(outcomes);
  EXPECT_EQ(outcomes.error().kind(), CacheErrorKind::Io);
  EXPECT_TRUE(outcomes.error().to_string().starts_with("cache I/O error: "))
      << outcomes.error().to_string();

  // Without anything to write, an unwritable cache is no error.
  outcomes = harvest_packages(texts({"gamma"}), lib.cache, lib.libraries, {.help = false}, 1);
  ASSERT_TRUE(outcomes);
  EXPECT_EQ(describe(*outcomes), (std::vector<std::string>{"not installed gamma"}));
}

// A stand-in for R that logs the probe code it is given and answers that
// loading attached `compA`.
std::string fake_r(const testing::TempDir &dir) {
  // The script appends its fourth argument, the probe code, so the log gathers the probes of a
  // whole run. Backslashes are doubled for C++, and `{}` takes the path of the log. It then prints
  // the line `ORVEX-ATTACHES` and, below it, the package name.
  const std::string program =
      dir.write("bin/R", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$4\" >> '{}'\nprintf "
                                     "'ORVEX-ATTACHES\\ncompA\\n'\n",
                                     dir / "probe.log"));
  ::chmod(program.c_str(), 0755);
  return program;
}

std::string probe_log(const testing::TempDir &dir) {
  // If the log does not exist the stream holds nothing and the result is empty text, so "never
  // probed" needs no case of its own.
  std::ifstream in(dir / "probe.log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HarvestPackagesTest, ProbesOnlyMetaPackagesWithNoKnownAttaches) {
  const Library lib;
  write_package(lib.dir, "lib", {.name = "compA"});
  write_package(lib.dir, "lib", {.name = "compB"});
  // Takes the list by value and adds `.onAttach` to it, so each package gets its own copy with the
  // hook beside its other bindings.
  const auto on_attach = [](std::vector<std::pair<std::string, Node>> more = {}) {
    more.emplace_back(".onAttach", closure({{"libname", missing_arg()}}));
    return more;
  };
  // Defines `.onAttach` (a start-up message, say) and attaches nothing: an
  // ordinary package, never loaded.
  write_package(lib.dir, "lib", {.name = "hooked", .code = on_attach()});
  // Its companion list is found without R: not probed.
  write_package(lib.dir, "lib",
                {.name = "listed", .code = on_attach({{"core", Node::strings({"compB"})}})});
  // A companion list that is computed, not stored: a meta-package whose
  // companions only R can tell.
  write_package(lib.dir, "lib", {.name = "computed", .code = on_attach({{"core", closure({})}})});
  // Known to attach others by name, with no companion list to read.
  write_package(lib.dir, "lib", {.name = "tidyverse", .code = on_attach()});
  // The probe is asked for here, and `r_program` below points it at the script, so no real R is
  // started.
  HarvestOptions options{.help = false, .attach_probe = true};
  options.probe.r_program = Path(fake_r(lib.dir));
  auto outcomes =
      harvest_packages(texts({"alpha", "hooked", "listed", "computed", "tidyverse", "gamma"}),
                       lib.cache, lib.libraries, options, 1);
  ASSERT_TRUE(outcomes);
  // Read once after the run, and the log holds every probe of it; the table then checks both that
  // a package is named there and that one is not.
  const std::string log = probe_log(lib.dir);

  const struct {
    std::string_view package;
    bool probed;
    std::vector<SharedText> attaches;
  } cases[] = {
      {"alpha", false, {}},
      {"hooked", false, {}},
      {"listed", false, texts({"compB"})},
      {"computed", true, texts({"compA"})},
      {"tidyverse", true, texts({"compA"})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.package);
    // The closing bracket is part of the search, so a package whose name merely begins the same
    // way cannot match.
    EXPECT_EQ(log.find(fmt::format("library({})", c.package)) != std::string::npos, c.probed)
        << log;
    const auto index = read_package_index(lib.cache, c.package, "1.0");
    ASSERT_TRUE(index);
    // The value shows where it came from: compB can only be the stored `core` of `listed`, while
    // compA is what the script answers.
    EXPECT_EQ(index->attaches, c.attaches);
  }
  // Once recorded, the probe's answer keeps the package from being probed again.
  fs::remove(lib.dir / "probe.log");
  // Runs with the same options, so the probe is still switched on, and without force, so the
  // recorded index may be used.
  ASSERT_TRUE(harvest_packages(texts({"computed"}), lib.cache, lib.libraries, options, 2));
  EXPECT_EQ(probe_log(lib.dir), "");
}

TEST(CodeDbTest, ReadsNamesAndBindingsAndSaysWhyNot) {
  const testing::TempDir dir;
  test_fixture::write_database(fs::path(dir / "db/code"),
                               {{"zeta", Node::integer({1})},
                                {"alpha", closure({})},
                                {"broken", Node::verbatim(std::string("\x00\x00\x00\x63", 4))}});
  auto names = lazy_load_names(Path(dir / "db/code.rdx"));
  ASSERT_TRUE(names);
  // The names come back sorted, not in the order written, which began with zeta. `broken` is among
  // them because listing needs the index file alone and decodes no value.
  EXPECT_EQ(*names, (std::vector<std::string>{"alpha", "broken", "zeta"}));

  auto code = open_code_db(Path(dir / "db/code.rdx"), Path(dir / "db/code.rdb"));
  // Opening succeeds in spite of the broken value; a binding is decoded only when it is read.
  ASSERT_TRUE(code) << code.error().to_string();
  EXPECT_EQ(code->names, *names);
  auto zeta = read_code_binding(code->database, "zeta");
  ASSERT_TRUE(zeta);
  EXPECT_EQ(zeta->kind(), RObjectKind::Integer);

  auto unknown = read_code_binding(code->database, "nothere");
  ASSERT_FALSE(unknown);
  // A name that the index lacks is reported as a malformed index, so a caller cannot tell the two
  // apart by kind, only by the text.
  EXPECT_EQ(unknown.error().kind(), CodeDbErrorKind::MalformedIndex);
  EXPECT_TRUE(unknown.error().to_string().starts_with("malformed .rdx index: unknown variable"))
      << unknown.error().to_string();

  auto broken = read_code_binding(code->database, "broken");
  ASSERT_FALSE(broken);
  // The name is in the index, so the lookup works and the failure comes from decoding the stored
  // bytes. That is why the kind differs from the one for an unknown name.
  EXPECT_EQ(broken.error().kind(), CodeDbErrorKind::Rds);
  EXPECT_TRUE(broken.error().to_string().starts_with("lazy-load RDS error: "))
      << broken.error().to_string();

  auto missing = lazy_load_names(Path(dir / "db/none.rdx"));
  ASSERT_FALSE(missing);
  // A file that is absent is an I/O error, while one that can be read but holds no index, as
  // below, is a malformed index.
  EXPECT_EQ(missing.error().kind(), CodeDbErrorKind::Io);
  EXPECT_TRUE(missing.error().to_string().starts_with("lazy-load I/O error: "))
      << missing.error().to_string();

  dir.write("db/bad.rdx", "not an index");
  auto bad = lazy_load_names(Path(dir / "db/bad.rdx"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), CodeDbErrorKind::MalformedIndex);
}

TEST(IndexErrorsTest, DisplayTexts) {
  const struct {
    std::string text;
    std::string_view expected;
  } cases[] = {
      {HarvestError::not_a_package("/lib/x").to_string(), "/lib/x is not an installed R package"},
      {HarvestError::io("DESCRIPTION: Permission denied").to_string(),
       "harvest I/O error: DESCRIPTION: Permission denied"},
      {HarvestError::malformed_description("no Version field").to_string(),
       "malformed DESCRIPTION: no Version field"},
      {CodeDbError::io("I/O error at a.rdx: gone").to_string(),
       "lazy-load I/O error: I/O error at a.rdx: gone"},
      {CodeDbError::rds(RdsError::unexpected_end()).to_string(),
       "lazy-load RDS error: unexpected end of RDS stream"},
      {CodeDbError::malformed_index("unknown variable \"f\"").to_string(),
       "malformed .rdx index: unknown variable \"f\""},
      {code_db_error_from_lazy_load(marlet::LazyLoadError::VariableNotFound{"f"}).to_string(),
       "malformed .rdx index: unknown variable \"f\""},
  };
  // Most texts are a prefix chosen by the kind, then the detail: `no Version field` becomes
  // `malformed DESCRIPTION: no Version field`. not_a_package instead puts the path in front. The
  // last row shows a variable that was not found converted to the same text as malformed_index
  // gives.
  for (const auto &c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
  // The other side of the conversion: an I/O failure keeps its own kind and is not folded into the
  // malformed index.
  const CodeDbError io = code_db_error_from_lazy_load(
      marlet::LazyLoadError::Io{Path("/x.rdx"), "No such file or directory"});
  EXPECT_EQ(io.kind(), CodeDbErrorKind::Io);
}

} // namespace
} // namespace orvex::rindex
