// Package roots on disk, the nearest root above a path (also from relative
// paths), the DESCRIPTION facts of a root, the roxygen-markdown setting of
// DESCRIPTION and man/roxygen/meta.R, and the per-directory memo.
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/file_discovery/discovery.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "tests/project/project_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::file_discovery {
namespace {

namespace fs = std::filesystem;
using ScratchDirectory = orvex::testing::TempDir;
using project::description::DescriptionFacts;
using project::testing::write;

// A package at `root` with the given DESCRIPTION text and an R directory.
void make_package(const fs::path &root, const std::string &description = "Package: p\n") {
  // Callers pass directories that do not exist yet, so this write also has to create the root. The
  // file and the `R` directory together are what `is_package_root` looks for; the default text
  // names a package but sets no `Roxygen` field.
  write(root / "DESCRIPTION", description);
  fs::create_directories(root / "R");
}

// Runs the test body from another working directory and returns to the old
// one afterwards.
class WorkingDirectory {
public:
  // The old directory has to be saved in the initialiser, before the body changes it; read
  // afterwards, it would be the new one.
  explicit WorkingDirectory(const fs::path &directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
  }
  // A copy would restore the directory a second time when destroyed, possibly in the middle of
  // another test.
  WorkingDirectory(const WorkingDirectory &) = delete;
  WorkingDirectory &operator=(const WorkingDirectory &) = delete;
  // An object declared after the scratch directory is destroyed before it, so the process has left
  // the temporary tree by the time that tree is removed.
  ~WorkingDirectory() { fs::current_path(previous_); }

private:
  // `current_path` gives an absolute path, so going back works from wherever the test has moved
  // to.
  fs::path previous_;
};

TEST(PackageRootsTest, ARootHoldsADescriptionFileAndAnRDirectory) {
  ScratchDirectory scratch;
  const fs::path base = fs::path(scratch.path());
  // An empty DESCRIPTION is enough: the check concerns what exists on disk and not what the file
  // says.
  make_package(base / "ok", "");
  write(base / "no_r" / "DESCRIPTION", "Package: x\n");
  // Here DESCRIPTION has the right name but is a directory, so a test for mere existence would
  // wrongly accept it.
  fs::create_directories(base / "description_dir" / "DESCRIPTION");
  fs::create_directories(base / "description_dir" / "R");
  write(base / "r_file" / "DESCRIPTION", "Package: x\n");
  // The opposite case: `R` exists but is a regular file.
  write(base / "r_file" / "R", "not a directory");
  make_package(base / "target");
  fs::create_directories(base / "linked" / "R");
  // The directory has its own `R` but borrows its DESCRIPTION through a link, so the check has to
  // follow symbolic links to accept it.
  fs::create_symlink(base / "target" / "DESCRIPTION", base / "linked" / "DESCRIPTION");
  // Legend: directory, whether it is a package root.
  const struct {
    const char *name;
    bool expected;
  } cases[] = {
      {"ok", true},      {"no_r", false},  {"description_dir", false},
      {"r_file", false}, {"linked", true}, {"missing", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(is_package_root(Path(base / c.name)), c.expected) << c.name;
  }
}

TEST(PackageRootsTest, TheNearestRootAboveAFileWins) {
  ScratchDirectory scratch;
  const fs::path pkg = fs::path(scratch.path()) / "pkg";
  make_package(pkg);
  // One package nested inside another tells the nearest root from the outermost: a file in
  // `inst/inner/R` belongs to `inner`, while `inst/c.R` beside it belongs to `pkg`.
  make_package(pkg / "inst" / "inner");
  // Expecting no root for `loose` relies on no directory above the scratch directory being a
  // package either, as the walk goes on past it.
  fs::create_directories(fs::path(scratch.path()) / "loose");
  // Legend: file, expected root (empty: none).
  const struct {
    fs::path file;
    fs::path root;
  } cases[] = {
      {pkg / "zzz.R", pkg},
      {pkg / "R" / "a.R", pkg},
      {pkg / "R" / "sub" / "a.R", pkg},
      {pkg / "inst" / "inner" / "R" / "b.R", pkg / "inst" / "inner"},
      {pkg / "inst" / "c.R", pkg},
      {fs::path(scratch.path()) / "loose" / "d.R", {}},
  };
  for (const auto &c : cases) {
    // None of the listed files is created, nor is `R/sub`, so the walk has to work from the path
    // and pass through directories that do not exist.
    const std::optional<Path> root = nearest_package_root(Path(c.file));
    if (c.root.empty()) {
      EXPECT_EQ(root, std::nullopt) << c.file;
    } else {
      EXPECT_EQ(root, std::optional<Path>(Path(c.root))) << c.file;
    }
  }
}

TEST(PackageRootsTest, ARelativePathWalksOnIntoTheWorkingDirectoryAndAbove) {
  ScratchDirectory scratch;
  const fs::path pkg = fs::path(scratch.path()) / "pkg";
  make_package(pkg, "Package: p\nRoxygen: list(markdown = TRUE)\n");
  // From inside R/, "a.R" has no parent in its text; the walk must still
  // reach the package root two levels up.
  WorkingDirectory inside(pkg / "R");
  // The input is relative but the expected root is the full path of `pkg`, so the walk has to
  // continue on the working directory's own path.
  EXPECT_EQ(nearest_package_root(Path("a.R")), std::optional<Path>(Path(pkg)));
  EXPECT_TRUE(package_roxygen_markdown(Path("a.R")));
  MarkdownMemo memo;
  EXPECT_TRUE(roxygen_markdown_for_path(memo, Path("a.R")));
  // `sub/b.R` does have a parent in its text, though `sub` does not exist; once that text is used
  // up the walk must go on upward just the same.
  EXPECT_TRUE(roxygen_markdown_for_path(memo, Path("sub/b.R")));
}

TEST(PackageRootsTest, CollectingRootsSortsAndDropsDuplicates) {
  ScratchDirectory scratch;
  const fs::path a = fs::path(scratch.path()) / "a";
  const fs::path b = fs::path(scratch.path()) / "b";
  make_package(a);
  make_package(b);
  fs::create_directories(a / "tests");
  fs::create_directories(fs::path(scratch.path()) / "none");
  // `b` comes before `a`, and `a` is reached from both `R` and `tests`, so the input is neither
  // sorted nor unique; `none` lies in no package and must add nothing.
  const std::vector<Path> directories = {Path(b / "R"), Path(a / "R"), Path(a / "tests"),
                                         Path(fs::path(scratch.path()) / "none")};
  EXPECT_EQ(collect_package_roots(directories), (std::vector<Path>{Path(a), Path(b)}));
}

TEST(PackageRootsTest, ADefiniteMetaFileWinsOverTheDescriptionField) {
  ScratchDirectory scratch;
  // Legend: Roxygen field (null: none), meta.R text (null: no file), flag.
  const struct {
    const char *roxygen;
    const char *meta;
    bool expected;
  } cases[] = {
      {"list(markdown = TRUE)", nullptr, true},
      {"list(markdown = TRUE)", "x <- 1\nlist(markdown = FALSE)\n", false},
      {"list(markdown = TRUE)", "list(markdown = (\n", true},
      {"list(markdown = TRUE)", "list(roclets = 'rd')\n", true},
      {nullptr, "list(markdown = TRUE)\n", true},
      {"list(markdown = FALSE)", "list(markdown = TRUE)\n", true},
      {nullptr, nullptr, false},
      {"list(markdown = T)", nullptr, false},
  };
  // Each case gets a directory of its own, so a `meta.R` written for one cannot affect the next.
  int n = 0;
  for (const auto &c : cases) {
    const fs::path root = fs::path(scratch.path()) / std::to_string(n++);
    make_package(root, c.roxygen ? std::string("Package: p\nRoxygen: ") + c.roxygen + "\n"
                                 : std::string("Package: p\n"));
    // No file is written for a null entry, which keeps an absent `meta.R` apart from one that says
    // nothing useful.
    if (c.meta) {
      write(root / "man" / "roxygen" / "meta.R", c.meta);
    }
    // A `meta.R` decides only when it gives a clear value: `FALSE` there beats `TRUE` in
    // DESCRIPTION, while text that does not parse or a list without `markdown` falls back to the
    // field. A bare `T` in DESCRIPTION does not count as `TRUE`.
    EXPECT_EQ(markdown_setting_at_root(Path(root)), c.expected)
        << (c.roxygen ? c.roxygen : "-") << " / " << (c.meta ? c.meta : "-");
  }
}

TEST(PackageRootsTest, TheMemoEvaluatesEachDirectoryOnce) {
  ScratchDirectory scratch;
  const fs::path pkg = fs::path(scratch.path()) / "pkg";
  make_package(pkg, "Package: p\nRoxygen: list(markdown = TRUE)\n");
  MarkdownMemo memo;
  // This first lookup walks up from `pkg/R`, reads DESCRIPTION and leaves the answer in the memo.
  EXPECT_TRUE(roxygen_markdown_for_path(memo, Path(pkg / "R" / "a.R")));
  // The field is removed on disk behind the memo's back, so from here a `true` can come only from
  // the remembered answer.
  write(pkg / "DESCRIPTION", "Package: p\n");
  // Same directory: the memo answers without reading the changed file.
  EXPECT_TRUE(roxygen_markdown_for_path(memo, Path(pkg / "R" / "b.R")));
  EXPECT_TRUE(roxygen_markdown_for_path(memo, Path(pkg / "R/" / "c.R")));
  // Three files were asked about, but the memo is keyed by directory, and all of them lie in
  // `pkg/R`.
  EXPECT_EQ(memo.size(), 1u);
  // Another directory, or an emptied memo, sees the change.
  EXPECT_FALSE(roxygen_markdown_for_path(memo, Path(pkg / "zzz.R")));
  // Entries are not checked against the disk, so emptying the memo is how its owner makes it
  // notice edits.
  memo.clear();
  EXPECT_FALSE(roxygen_markdown_for_path(memo, Path(pkg / "R" / "a.R")));
  // The filesystem root has no directory above it; the lookup must end there with the plain
  // default.
  EXPECT_FALSE(roxygen_markdown_for_path(memo, Path("/")));
}

TEST(PackageRootsTest, StandardInputStandsForAFileInTheGivenDirectory) {
  ScratchDirectory scratch;
  const fs::path pkg = fs::path(scratch.path()) / "pkg";
  make_package(pkg, "Package: p\nRoxygen: list(markdown = TRUE)\n");
  // The argument is itself the directory to start in. Treated as a file path, `pkg` would start
  // the search at its parent and miss the package.
  EXPECT_TRUE(roxygen_markdown_for_stdin(Path(pkg)));
  EXPECT_TRUE(roxygen_markdown_for_stdin(Path(pkg / "R")));
  // The scratch directory contains a package but is not inside one; the search goes upward and
  // does not look into subdirectories.
  EXPECT_FALSE(roxygen_markdown_for_stdin(Path(fs::path(scratch.path()))));
}

TEST(PackageRootsTest, ReadingARootWithoutADescriptionGivesEmptyFacts) {
  ScratchDirectory scratch;
  const fs::path root = fs::path(scratch.path());
  // A missing file is no error for the caller: it gives the same value as a default-constructed
  // `DescriptionFacts`.
  EXPECT_EQ(read_description_facts(Path(root)), DescriptionFacts{});
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // next read sees the whole text.
  std::ofstream(root / "DESCRIPTION") << "Package: here\nDepends: R (>= 4.2)\n";
  const DescriptionFacts facts = read_description_facts(Path(root));
  EXPECT_EQ(facts.package, std::optional<std::string>("here"));
  // The bound comes from the `R (>= 4.2)` entry in `Depends` and is kept as the separate numbers 4
  // and 2.
  EXPECT_EQ(facts.minimum_r_version, (VersionNumber{{4, 2}}));
  // Bytes that are not UTF-8 make the file unreadable as text.
  std::ofstream(root / "DESCRIPTION") << "Package: caf\xe9\n";
  // The facts are empty again, with neither the earlier `here` nor a partly decoded name: one bad
  // byte discards the file as a whole.
  EXPECT_EQ(read_description_facts(Path(root)), DescriptionFacts{});
}

} // namespace
} // namespace orvex::file_discovery
