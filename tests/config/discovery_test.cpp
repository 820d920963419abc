// File discovery on temporary trees: explicit files and walked directories,
// the exclude patterns and their root, the ignore files of the tree, links,
// sorting and duplicates, and DESCRIPTION files of outer package roots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "src/file_discovery/discovery.hpp"
#include "src/file_discovery/walker.hpp"
#include "tests/config/test_support.hpp"

namespace orvex::file_discovery {
namespace {

using config::Config;
using config::ConfigSource;
using config::testing::IsolatedTest;
using config::testing::ScopedWorkingDirectory;

// Gives the spellings in the order found, so comparing against a Texts value checks the sort order
// and the exact spelling of each path, not just which files were found.
std::vector<std::string> texts(const std::vector<Path> &paths) {
  std::vector<std::string> result;
  for (const Path &path : paths) {
    result.push_back(path.str());
  }
  return result;
}

using Texts = std::vector<std::string>;

// Tests that expect success go through these helpers. Tests about failures call
// build_discovery_settings or discover_files directly, because the helpers turn an error into an
// empty value.
class DiscoveryTest : public IsolatedTest {
protected:
  // With no arguments this gives the built-in patterns, with the tree as the base directory. That
  // base stays the tree root even when a test has moved the process elsewhere. A failed build is
  // recorded by EXPECT_TRUE and the test goes on with empty settings.
  DiscoverySettings settings(const Config &config = Config{},
                             const ConfigSource &source = ConfigSource{ConfigSource::Default{}},
                             std::vector<std::string> extra = {}) {
    auto built = build_discovery_settings(config, source, Path(tree_.path()), extra);
    EXPECT_TRUE(built.has_value());
    return built.value_or(DiscoverySettings{});
  }

  // A failed discovery is recorded as a test failure and returned as an empty result, so a later
  // check on an empty list is only meaningful together with the EXPECT_TRUE here.
  DiscoveredFiles discover(std::vector<Path> inputs, const DiscoverySettings &with,
                           bool include_description = true) {
    auto found = discover_files(inputs, with, include_description);
    EXPECT_TRUE(found.has_value());
    return found.value_or(DiscoveredFiles{});
  }
};

TEST_F(DiscoveryTest, FailuresEndDiscoveryWithNothingReturned) {
  tree_.write("a.R", "");
  tree_.write("notes.txt", "");
  tree_.write("pkg/DESCRIPTION", "");
  // The inputs below are relative, so they resolve inside the tree and come back in the same short
  // spelling.
  ScopedWorkingDirectory in_tree(tree_.path());
  const DiscoverySettings defaults = settings();
  struct Case {
    std::vector<Path> inputs;
    bool include_description;
    DiscoveryError expected;
  };
  // One bad input fails the whole call: in the first case "a.R" exists and is valid, yet "missing"
  // leaves no result at all. The last case fails only because descriptions are turned off; the
  // same file is accepted at the end of the test.
  const Case cases[] = {
      {{Path("a.R"), Path("missing")},
       true,
       DiscoveryError{DiscoveryError::PathFailed{Path("missing"), "path does not exist"}}},
      {{Path("notes.txt")},
       true,
       DiscoveryError{DiscoveryError::UnsupportedFile{Path("notes.txt")}}},
      {{Path("pkg/DESCRIPTION")},
       false,
       DiscoveryError{DiscoveryError::UnsupportedFile{Path("pkg/DESCRIPTION")}}},
  };
  for (const Case &c : cases) {
    auto found = discover_files(c.inputs, defaults, c.include_description);
    // error() may only be read on a failed result, so the test has to stop here if discovery
    // succeeded.
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), c.expected);
  }
  // A DESCRIPTION named explicitly is taken without any R directory.
  EXPECT_EQ(texts(discover({Path("pkg/DESCRIPTION")}, defaults).description_files),
            Texts{"pkg/DESCRIPTION"});
}

TEST_F(DiscoveryTest, BuiltInPatternsSkipGeneratedAndVendoredFiles) {
  // R/c.Rmd and R/.R drop out because of their names, not a pattern: neither counts as an R file.
  // ".github" stays in, which shows that the pattern for ".git" does not match by prefix.
  for (const char *file : {"R/a.R", "R/cpp11.R", "R/RcppExports.R", "R/extendr-wrappers.R",
                           "R/import-standalone-purrr.R", "src/deep/RcppExports.R",
                           "renv/activate.R", "revdep/check.R", ".git/hooks/x.R", "tests/renv/x.R",
                           ".github/check.R", "R/b.r", "R/c.Rmd", "R/.R"}) {
    tree_.write(file, "");
  }
  ScopedWorkingDirectory in_tree(tree_.path());
  auto found = discover({Path(".")}, settings());
  EXPECT_EQ(texts(found.r_files), (Texts{".github/check.R", "R/a.R", "R/b.r"}));

  // Named explicitly, an excluded file is taken unless force_exclude is set;
  // then a file below an excluded directory is left out too.
  DiscoverySettings forced = settings();
  EXPECT_EQ(texts(discover({Path("R/RcppExports.R"), Path("renv/activate.R")}, forced).r_files),
            (Texts{"R/RcppExports.R", "renv/activate.R"}));
  forced.force_exclude = true;
  // The third input is the absolute spelling of the second, so the patterns must hold for absolute
  // paths as well. activate.R matches through its parent directory "renv", not through its own
  // name.
  EXPECT_TRUE(
      discover({Path("R/RcppExports.R"), Path("renv/activate.R"), Path(tree_ / "renv/activate.R")},
               forced)
          .r_files.empty());
  EXPECT_EQ(texts(discover({Path("R/a.R")}, forced).r_files), Texts{"R/a.R"});

  // A directory named explicitly is walked whatever the patterns say.
  for (bool force : {false, true}) {
    // The exclusion of "renv" applies to directories met during a walk, not to the one where the
    // walk starts, and force_exclude does not change that.
    forced.force_exclude = force;
    EXPECT_EQ(texts(discover({Path("renv")}, forced).r_files), Texts{"renv/activate.R"});
  }
}

TEST_F(DiscoveryTest, ForceExcludeLeavesFilesOutsideTheRootAlone) {
  tree_.write("root/x.R", "");
  tree_.write("other/cpp11.R", "");
  auto built = build_discovery_settings(Config{}, ConfigSource{ConfigSource::Default{}},
                                        Path(tree_ / "root"), {});
  ASSERT_TRUE(built.has_value());
  built->force_exclude = true;
  // "cpp11.R" matches a built-in pattern, but the file lies beside the root, so the patterns have
  // no say over it.
  EXPECT_FALSE(is_excluded(*built, Path(tree_ / "other/cpp11.R")));
  // This file is not created: the verdict comes from the path alone.
  EXPECT_TRUE(is_excluded(*built, Path(tree_ / "root/cpp11.R")));
  // A relative path is taken against the working directory, not the root.
  ScopedWorkingDirectory in_other(tree_ / "other");
  EXPECT_FALSE(is_excluded(*built, Path("../root/x.R")));
  // This check tells the two readings apart. Taken against the root, the path would be
  // root/cpp11.R and excluded; taken against the working directory it is other/cpp11.R, outside
  // the root.
  EXPECT_FALSE(is_excluded(*built, Path("cpp11.R")));
}

TEST_F(DiscoveryTest, IgnoreFilesApplyInsideARepositoryOnly) {
  // Each letter stands for one source of ignore rules: a for .gitignore, b for .ignore, d for the
  // .gitignore of a subdirectory, f for .git/info/exclude and g for the user's global file. No
  // rule names c or e, so these must survive.
  for (const char *file : {"plain/a.R", "plain/b.R", "plain/c.R", "repo/a.R", "repo/b.R",
                           "repo/c.R", "repo/sub/d.R", "repo/sub/e.R", "repo/f.R", "repo/g.R"}) {
    tree_.write(file, "");
  }
  tree_.write("plain/.gitignore", "a.R\n");
  tree_.write("plain/.ignore", "b.R\n");
  // Creating .git is what makes "repo" a repository; "plain" has none.
  tree_.make_directory("repo/.git/info");
  tree_.write("repo/.gitignore", "a.R\n");
  tree_.write("repo/.ignore", "b.R\n");
  tree_.write("repo/sub/.gitignore", "d.R\n");
  tree_.write("repo/.git/info/exclude", "f.R\n");
  tree_.write("home/.config/git/ignore", "g.R\n");
  const DiscoverySettings defaults = settings();
  // Outside a repository a.R stays, because .gitignore is not applied there, but b.R is still
  // removed: .ignore files work without a repository.
  EXPECT_EQ(texts(discover({Path(tree_ / "plain")}, defaults).r_files),
            (Texts{tree_ / "plain/a.R", tree_ / "plain/c.R"}));
  EXPECT_EQ(texts(discover({Path(tree_ / "repo")}, defaults).r_files),
            (Texts{tree_ / "repo/c.R", tree_ / "repo/sub/e.R"}));
  // Ignore files above the walk root count too.
  EXPECT_EQ(texts(discover({Path(tree_ / "repo/sub")}, defaults).r_files),
            (Texts{tree_ / "repo/sub/e.R"}));
  // A file named explicitly is taken, ignore files or not.
  EXPECT_EQ(texts(discover({Path(tree_ / "repo/a.R")}, defaults).r_files),
            (Texts{tree_ / "repo/a.R"}));
  // A "!" exclude pattern cannot bring back what an ignore file removed.
  EXPECT_EQ(texts(discover({Path(tree_ / "repo")},
                           settings(Config{}, ConfigSource{ConfigSource::Default{}}, {"!a.R"}))
                      .r_files),
            (Texts{tree_ / "repo/c.R", tree_ / "repo/sub/e.R"}));
}

TEST_F(DiscoveryTest, GlobalExcludesComeFromGitConfigWhenSet) {
  tree_.write("repo/a.R", "");
  tree_.write("repo/b.R", "");
  tree_.make_directory("repo/.git");
  // This is the default global file. It must lose its effect once core.excludesFile names another
  // one, so a.R is kept and b.R is removed.
  tree_.write("home/.config/git/ignore", "a.R\n");
  tree_.write("home/my-excludes", "b.R\n");
  tree_.write("home/.gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my-excludes\n");
  EXPECT_EQ(texts(discover({Path(tree_ / "repo")}, settings()).r_files), Texts{tree_ / "repo/a.R"});
}

TEST_F(DiscoveryTest, BrokenIgnoreFilesWarnAndTheirOtherLinesApply) {
  tree_.write("repo/a.R", "");
  tree_.write("repo/b.R", "");
  tree_.make_directory("repo/.git");
  const std::string gitignore = tree_.write("repo/.gitignore", "# generated\n[oops\na.R\n");
  auto found = discover({Path(tree_ / "repo")}, settings());
  EXPECT_EQ(texts(found.r_files), Texts{tree_ / "repo/b.R"});
  EXPECT_EQ(found.warnings,
            Texts{gitignore + ":2: invalid ignore pattern skipped: error parsing glob '[oops': "
                              "unclosed character class; missing ']'"});
}

// A directory whose path is longer than the system accepts cannot be
// listed, for any user; the walk reports it with the argument as named and
// still yields the files it could list.
TEST_F(DiscoveryTest, ADirectoryThatCannotBeListedIsReportedAndTheWalkGoesOn) {
  const std::string top = tree_.make_directory("deep");
  tree_.write("deep/a.R", "");
  // Each single name is short enough for the system; only the joined path grows too long.
  const std::string name(200, 'd');
  constexpr int kLevels = 24; // 24 * 201 bytes: past the 4096-byte path limit
  // Holds one open descriptor for each level, outermost first. Every directory is created relative
  // to its parent's descriptor, so no call here passes a path over the limit.
  std::vector<int> descriptors{::open(top.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(::mkdirat(descriptors.back(), name.c_str(), 0755), 0);
    descriptors.push_back(::openat(descriptors.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(descriptors.back(), 0);
  }
  // The result is asserted only after the chain has been removed, since a failing ASSERT returns
  // at once and would leave the directories behind.
  auto found = discover_files(std::vector<Path>{Path(top)}, settings(), true);
  // Remove the chain from the bottom up: paths this long cannot be removed
  // by name.
  ::close(descriptors.back());
  descriptors.pop_back();
  // The innermost descriptor is already gone, so the last one left belongs to the parent of the
  // deepest remaining directory. Each round removes that empty child, then closes the parent,
  // which is itself empty for the next round.
  while (!descriptors.empty()) {
    ::unlinkat(descriptors.back(), name.c_str(), AT_REMOVEDIR);
    ::close(descriptors.back());
    descriptors.pop_back();
  }
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(texts(found->r_files), Texts{top + "/a.R"});
  // One report, not one for each level: the walk cannot get below the first directory that fails,
  // so the deeper ones are not met.
  ASSERT_EQ(found->unreadable_directories.size(), 1u);
  const std::string &unreadable = found->unreadable_directories[0];
  // Which level fails depends on the length of the temporary path, so only the start and the end
  // of the message are fixed. With a 40-byte top, 20 levels make 4060 bytes and still fit, while
  // 21 make 4261 and do not.
  EXPECT_TRUE(unreadable.starts_with("could not read directory " + top + "/" + name + "/"))
      << unreadable;
  EXPECT_TRUE(unreadable.ends_with(": File name too long")) << unreadable;
}

TEST_F(DiscoveryTest, LinksAreTakenOnlyWhenNamed) {
  tree_.write("real/a.R", "");
  tree_.write("outside/b.R", "");
  tree_.make_directory("walk");
  std::filesystem::create_symlink(tree_ / "real/a.R", tree_ / "walk/link.R");
  std::filesystem::create_directory_symlink(tree_ / "outside", tree_ / "walk/linked-dir");
  const DiscoverySettings defaults = settings();
  // The walk skips both links, the one to a file and the one to a directory, though their targets
  // exist and hold R files.
  EXPECT_TRUE(discover({Path(tree_ / "walk")}, defaults).r_files.empty());
  EXPECT_EQ(texts(discover({Path(tree_ / "walk/link.R")}, defaults).r_files),
            Texts{tree_ / "walk/link.R"});
}

// The kernel's views are never walked: a walk of "/" would otherwise list a
// directory per process under /proc and files under /sys that never end.
TEST_F(DiscoveryTest, PseudoFileSystemsAreToldApartAndNeverWalked) {
  tree_.write("dir/a.R", "");
  // directory, whether it is pseudo
  const std::pair<std::string, bool> cases[] = {
      {"/proc", true}, {"/proc/self", true},  {"/sys", true},         {"/dev", true},
      {"/", false},    {tree_.path(), false}, {tree_ / "dir", false}, {tree_ / "missing", false},
  };
  for (const auto &[directory, pseudo] : cases) {
    if (!std::filesystem::exists(directory)) {
      continue; // a container without /sys
    }
    EXPECT_EQ(is_pseudo_file_system(Path(directory)), pseudo) << directory;
  }
  for (const char *root : {"/proc", "/proc/self", "/sys"}) {
    if (!std::filesystem::exists(root)) {
      continue;
    }
    // Starting inside a pseudo file system is not an error: the walk succeeds with no entries.
    const auto walked = walk_directory(Path(root), {});
    ASSERT_TRUE(walked.has_value()) << root;
    EXPECT_TRUE(walked->entries.empty()) << root;
  }
  EXPECT_TRUE(discover({Path("/proc")}, settings()).r_files.empty());
  // A walk of "/" that may enter only /proc, /sys and /dev yields them and
  // nothing below them.
  const auto pseudo_only = [](std::string_view relative, bool) {
    for (const std::string_view top : {"proc", "sys", "dev"}) {
      if (relative == top || relative.starts_with(std::string(top) + "/")) {
        return true;
      }
    }
    return false;
  };
  const auto from_root = walk_directory(Path("/"), pseudo_only);
  ASSERT_TRUE(from_root.has_value());
  for (const WalkEntry &entry : from_root->entries) {
    EXPECT_TRUE(entry.path == "/proc" || entry.path == "/sys" || entry.path == "/dev")
        << entry.path;
  }
  EXPECT_EQ(texts(discover({Path(tree_ / "dir")}, settings()).r_files), Texts{tree_ / "dir/a.R"});
}

TEST_F(DiscoveryTest, ResultsAreSortedWithoutDuplicates) {
  tree_.write("d/a.R", "");
  tree_.write("d/b.R", "");
  tree_.write("a-b.R", "");
  tree_.write("a/b.R", "");
  ScopedWorkingDirectory in_tree(tree_.path());
  const DiscoverySettings defaults = settings();
  EXPECT_EQ(texts(discover({Path("d/b.R"), Path("d/a.R")}, defaults).r_files),
            (Texts{"d/a.R", "d/b.R"}));
  EXPECT_EQ(
      texts(
          discover({Path("d"), Path("d/a.R"), Path("./d/a.R"), Path("d//a.R")}, defaults).r_files),
      (Texts{"d/a.R", "d/b.R"}));
  // One file under several spellings is kept once, under the spelling met
  // first: absolute or relative, through "..", or through a linked
  // directory.
  std::filesystem::create_directory_symlink(tree_ / "d", tree_ / "linked");
  struct Case {
    std::vector<Path> inputs;
    Texts expected;
  };
  // In the last case linked/b.R is the same file as d/b.R, met earlier, so it is dropped, while
  // linked/a.R is new and keeps its linked spelling. In the second case the absolute spelling wins
  // over the one the walk of "d" would give.
  const Case cases[] = {
      {{Path("d"), Path("d/a.R"), Path("./d/a.R"), Path(tree_ / "d/a.R")}, {"d/a.R", "d/b.R"}},
      {{Path(tree_ / "d/a.R"), Path("d")}, {tree_ / "d/a.R", "d/b.R"}},
      {{Path("d/../d/a.R"), Path("./d")}, {"d/../d/a.R", "d/b.R"}},
      {{Path("linked"), Path("d")}, {"linked/a.R", "linked/b.R"}},
      {{Path("d/b.R"), Path("linked/b.R"), Path("linked/a.R")}, {"d/b.R", "linked/a.R"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(texts(discover(c.inputs, defaults).r_files), c.expected);
  }
  // Paths are ordered by component, not by byte. As plain strings "a-b.R" would come first, since
  // '-' sorts before '/'; by component, "a" comes before "a-b.R".
  EXPECT_EQ(texts(discover({Path("a-b.R"), Path("a")}, defaults).r_files),
            (Texts{"a/b.R", "a-b.R"}));
}

TEST_F(DiscoveryTest, WalksCollectDescriptionsOfOuterPackageRootsOnly) {
  // Only "pkg" qualifies: it has both a DESCRIPTION and an R directory, and no package around it.
  // "mini" has both but lies inside "pkg"; "no-r-dir" and "data" have no R directory.
  tree_.write("pkg/DESCRIPTION", "");
  tree_.make_directory("pkg/R");
  tree_.write("pkg/tests/fixtures/mini/DESCRIPTION", "");
  tree_.make_directory("pkg/tests/fixtures/mini/R");
  tree_.write("pkg/inst/no-r-dir/DESCRIPTION", "");
  tree_.write("data/DESCRIPTION", "");
  ScopedWorkingDirectory in_tree(tree_.path());
  const DiscoverySettings defaults = settings();
  EXPECT_EQ(texts(discover({Path("pkg"), Path("data")}, defaults).description_files),
            Texts{"pkg/DESCRIPTION"});
  // With descriptions turned off, a walk passes over them silently, unlike a DESCRIPTION named
  // explicitly, which is an error.
  EXPECT_TRUE(discover({Path("pkg")}, defaults, false).description_files.empty());
  // Walking "." inside the package still finds the package's own file.
  ScopedWorkingDirectory in_package(tree_ / "pkg");
  // The scoped directories are undone in reverse order, so the process returns to the tree before
  // it returns to where it started.
  EXPECT_EQ(texts(discover({Path(".")}, defaults).description_files), Texts{"DESCRIPTION"});
  EXPECT_TRUE(outer_package_root(Path(".")));
  EXPECT_FALSE(outer_package_root(Path("tests/fixtures/mini")));
  EXPECT_FALSE(outer_package_root(Path("inst/no-r-dir")));
}

TEST_F(DiscoveryTest, PatternsAnchorAtTheConfigurationDirectory) {
  // The file is empty because the patterns come from the Config object; the source only supplies
  // the location from which the anchor is derived.
  tree_.write("project/orvex.toml", "");
  tree_.write("project/inst/scripts/s.R", "");
  tree_.write("project/inst/keep.R", "");
  tree_.write("project/R/a.R", "");
  tree_.write("project/R/keep.R", "");
  tree_.write("project/DESCRIPTION", "");
  tree_.write("project/deep/R/b.R", "");
  Config config;
  config.exclude = {"inst/scripts/"};
  const ConfigSource discovered{ConfigSource::Discovered{Path(tree_ / "project/orvex.toml")}};
  {
    ScopedWorkingDirectory in_inst(tree_ / "project/inst");
    // Seen from the walk, the script is "scripts/s.R", which "inst/scripts/" would not match. It
    // is left out because the pattern is tried from the project directory.
    EXPECT_EQ(texts(discover({Path(".")}, settings(config, discovered)).r_files), Texts{"keep.R"});
  }
  // The environment's configuration anchors at the working directory.
  const ConfigSource environment{ConfigSource::Environment{Path(tree_ / "project/orvex.toml")}};
  auto from_environment =
      build_discovery_settings(config, environment, Path(tree_ / "project/inst"), {});
  ASSERT_TRUE(from_environment.has_value());
  // The configuration file lies in "project", yet the root is the directory passed in,
  // "project/inst".
  EXPECT_EQ(from_environment->roots, std::vector<Path>{Path(tree_ / "project/inst")});

  ScopedWorkingDirectory in_project(tree_ / "project");
  // The last matching pattern decides, so both keep.R files come back. Directories such as "inst"
  // do not match "*.R" and are still entered, without which inst/keep.R could not be found.
  config.exclude = {"*.R", "!keep.R"};
  auto kept = discover({Path(".")}, settings(config, discovered));
  EXPECT_EQ(texts(kept.r_files), (Texts{"R/keep.R", "inst/keep.R"}));
  // A slash only at the end does not anchor the pattern, so it removes deep/R as well as the top R
  // directory. With the leading slash used further down, deep/R/b.R is found again.
  config.exclude = {"R/"};
  auto without_r = discover({Path(".")}, settings(config, discovered));
  EXPECT_EQ(texts(without_r.r_files), (Texts{"inst/keep.R", "inst/scripts/s.R"}));
  // An explicit bare file name lies in the working directory.
  config.exclude = {"/R/"};
  const ConfigSource bare{ConfigSource::Explicit{Path("orvex.toml")}};
  // settings() passes the tree root as its base, where "/R/" would match nothing here. R/a.R and
  // R/keep.R are gone because the bare name anchors at "project", the process's directory.
  EXPECT_EQ(texts(discover({Path(".")}, settings(config, bare)).r_files),
            (Texts{"deep/R/b.R", "inst/keep.R", "inst/scripts/s.R"}));
}

TEST_F(DiscoveryTest, PatternListsCombineInOrder) {
  Config config;
  config.exclude = {"renv/"};
  config.extend_exclude = {"revdep/"};
  auto built = build_discovery_settings(config, ConfigSource{ConfigSource::Default{}},
                                        Path(tree_.path()), std::vector<std::string>{"*.r"});
  ASSERT_TRUE(built.has_value());
  ASSERT_TRUE(built->matcher.has_value());
  // One pattern each from exclude, extend_exclude and the extra list.
  EXPECT_EQ(built->matcher->size(), 3u);
  EXPECT_EQ(built->matcher->matched_relative("revdep", true), MatchKind::Ignore);
  // Setting exclude replaces the built-in list instead of adding to it, so ".git" is no longer
  // matched.
  EXPECT_EQ(built->matcher->matched_relative(".git", true), MatchKind::None);

  // No pattern at all: no matcher, and ".git" is walked like any directory.
  config.exclude.clear();
  config.extend_exclude.clear();
  auto none = build_discovery_settings(config, ConfigSource{ConfigSource::Default{}},
                                       Path(tree_.path()), {});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->matcher.has_value());
  EXPECT_TRUE(none->roots.empty());
  tree_.write("repo/.git/hooks/x.R", "");
  EXPECT_EQ(texts(discover({Path(tree_ / "repo")}, *none).r_files),
            Texts{tree_ / "repo/.git/hooks/x.R"});

  // The valid first pattern does not save the build, and of the two bad ones the first in the list
  // is reported.
  config.exclude = {"ok/", "[bad", "[worse"};
  auto bad = build_discovery_settings(config, ConfigSource{ConfigSource::Default{}},
                                      Path(tree_.path()), {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(),
            "invalid exclude pattern `[bad`: error parsing glob '[bad': unclosed character class; "
            "missing ']'");
}

TEST(FileNames, RecogniseRAndDescriptionFiles) {
  struct Case {
    const char *path;
    bool r_file;
    bool description;
  };
  // The verdict rests on the file name alone, and none of these paths need exist. The last
  // extension counts, in either case, and must follow a non-empty stem: "x.tar.R" passes and ".R"
  // does not. DESCRIPTION must match in exact case.
  const Case cases[] = {
      {"x.R", true, false},          {"dir/x.r", true, false},     {"x.tar.R", true, false},
      {".R", false, false},          {"x.Rmd", false, false},      {"R", false, false},
      {"x.", false, false},          {"DESCRIPTION", false, true}, {"pkg/DESCRIPTION", false, true},
      {"description", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(is_r_file(Path(c.path)), c.r_file) << c.path;
    EXPECT_EQ(is_description_file(Path(c.path)), c.description) << c.path;
  }
}

} // namespace
} // namespace orvex::file_discovery
