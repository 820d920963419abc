// What the loader reads of a package directory and the records the
// database derives from it: one record per package that holds a workspace
// file, the NAMESPACE text (never from a FIFO, a directory or bytes that are
// not UTF-8), and the R files of `R/` with the DESCRIPTION's Collate entries.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ide/loader.hpp"
#include "src/project/package_graph.hpp"
#include "tests/project/project_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::ide {
namespace {

namespace fs = std::filesystem;
using project::PackageRecord;
using project::SortedNames;
using project::testing::kFixtures;
using project::testing::write;
using ScratchDirectory = orvex::testing::TempDir;

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The package records of a workspace of `files` (empty texts), as the
// loader sets them.
std::vector<PackageRecord> records_of_workspace(const std::vector<Path> &files) {
  incremental::IncrementalDatabase db(&normalize_path);
  Loader loader(db);
  std::vector<incremental::SourceFile> members;
  for (const Path &file : files) {
    members.push_back(loader.load_text(file, std::string()));
  }
  loader.set_workspace(std::move(members), {});
  return *db.package_graph_packages();
}

// The R files of the record of the package at `root`.
SortedNames r_files_of(const Path &root) {
  incremental::IncrementalDatabase db(&normalize_path);
  set_package_texts(db, read_package_texts(root));
  db.set_package_roots({root});
  return db.package_graph_packages()->front().r_files;
}

TEST(PackageTextsTest, WorkspaceFilesGiveOneRecordPerPackageInRootOrder) {
  const fs::path a = kFixtures / "pg_graph_a";
  const fs::path b = kFixtures / "pg_graph_b";
  const std::vector<Path> files = {
      Path(b / "R" / "b.R"),
      Path(kFixtures / "pg_loose" / "script.R"), // outside every package
      Path(a / "tests" / "testthat" / "test-a.R"),
      Path(a / "R" / "a.R"),
      Path("no_parent.R"),
  };
  const std::vector<PackageRecord> records = records_of_workspace(files);
  ASSERT_EQ(records.size(), 2U);

  EXPECT_EQ(records[0].root, Path(a));
  EXPECT_EQ(records[0].namespace_text, read_text(a / "NAMESPACE"));
  EXPECT_EQ(records[0].r_files, (SortedNames{"a.R", "b.r", "c.S", "d.q", "zz_generated.R"}));
  EXPECT_EQ(records[0].native_symbols, (SortedNames{"C_alpha_c"}));

  // No NAMESPACE: no text and no native symbols, although src registers
  // a routine.
  EXPECT_EQ(records[1].root, Path(b));
  EXPECT_EQ(records[1].namespace_text, std::nullopt);
  EXPECT_EQ(records[1].r_files, (SortedNames{"b.R"}));
  EXPECT_TRUE(records[1].native_symbols.empty());

  EXPECT_TRUE(records_of_workspace({}).empty());
}

TEST(PackageTextsTest, ANamespaceThatIsNoRegularTextFileCountsAsAbsent) {
  ScratchDirectory scratch;
  const fs::path base = fs::path(scratch.path());
  // Legend: package directory, how its NAMESPACE is made.
  write(base / "binary" / "DESCRIPTION", "Package: binary\n");
  write(base / "binary" / "NAMESPACE", "useDynLib(binary, x)\n\xff");
  write(base / "dir" / "DESCRIPTION", "Package: dir\n");
  fs::create_directories(base / "dir" / "NAMESPACE");
  write(base / "pipe" / "DESCRIPTION", "Package: pipe\n");
  const bool made_fifo = ::mkfifo((base / "pipe" / "NAMESPACE").c_str(), 0600) == 0;
  write(base / "linked" / "DESCRIPTION", "Package: linked\n");
  write(base / "target_namespace", "useDynLib(linked, through_link)\n");
  fs::create_symlink(base / "target_namespace", base / "linked" / "NAMESPACE");
  std::vector<Path> files;
  for (const char *name : {"binary", "dir", "pipe", "linked"}) {
    fs::create_directories(base / name / "R");
    files.emplace_back(base / name / "R" / "a.R");
  }
  const std::vector<PackageRecord> records = records_of_workspace(files);
  ASSERT_EQ(records.size(), 4U);
  EXPECT_EQ(records[0].root, Path(base / "binary"));
  EXPECT_EQ(records[0].namespace_text, std::nullopt);
  EXPECT_TRUE(records[0].native_symbols.empty());
  EXPECT_EQ(records[1].root, Path(base / "dir"));
  EXPECT_EQ(records[1].namespace_text, std::nullopt);
  EXPECT_EQ(records[2].root, Path(base / "linked"));
  EXPECT_EQ(records[2].native_symbols, (SortedNames{"through_link"}));
  EXPECT_EQ(records[3].root, Path(base / "pipe"));
  if (made_fifo) {
    EXPECT_EQ(records[3].namespace_text, std::nullopt);
  }
}

TEST(PackageTextsTest, RFilesAreTheSourceFilesOfRAndTheCollateEntries) {
  ScratchDirectory scratch;
  const fs::path root = fs::path(scratch.path()) / "pkg";
  write(root / "DESCRIPTION", "Package: pkg\nCollate: 'a.R' \"generated.R\"\n    later.R\n");
  // Legend of the R directory: every name but these four is left out.
  for (const char *name : {"a.R", "b.r", "c.S", "s.s", "d.q", "Q.Q", "e.Rd", "f.txt", ".R",
                           "old.R.bak", "R", "noext."}) {
    write(root / "R" / name, "x <- 1\n");
  }
  fs::create_directories(root / "R" / "g.R");
  fs::create_directory_symlink(root / "R" / "g.R", root / "R" / "linked_dir.R");
  fs::create_symlink(root / "R" / "a.R", root / "R" / "linked_file.R");
  fs::create_symlink(root / "R" / "missing.R", root / "R" / "dangling.R");
  write(root / "R" / "sub" / "deep.R", "x <- 2\n");
  EXPECT_EQ(r_files_of(Path(root)), (SortedNames{"Q.Q", "a.R", "b.r", "c.S", "d.q", "generated.R",
                                                 "later.R", "linked_file.R", "s.s"}));
  // Neither a DESCRIPTION nor an R directory: nothing.
  EXPECT_TRUE(r_files_of(Path(fs::path(scratch.path()) / "missing")).empty());
}

TEST(PackageTextsTest, AnRThatIsNoDirectoryGivesOnlyTheCollateEntries) {
  ScratchDirectory scratch;
  const fs::path root = fs::path(scratch.path()) / "pkg";
  write(root / "DESCRIPTION", "Package: pkg\nCollate: only.R\n");
  write(root / "R", "not a directory\n");
  EXPECT_EQ(r_files_of(Path(root)), (SortedNames{"only.R"}));
}

TEST(PackageTextsTest, AnUnreadableRDirectoryGivesOnlyTheCollateEntries) {
  ScratchDirectory scratch;
  const fs::path root = fs::path(scratch.path()) / "pkg";
  write(root / "DESCRIPTION", "Package: pkg\nCollate: 'b.R' 'a.R'\n");
  write(root / "R" / "a.R", "a <- 1\n");
  write(root / "R" / "c.R", "c <- 1\n");
  fs::permissions(root / "R", fs::perms::none);
  std::error_code error;
  const fs::directory_iterator probe(root / "R", error);
  const bool listable = !error;
  if (!listable) {
    EXPECT_EQ(r_files_of(Path(root)), (SortedNames{"a.R", "b.R"}));
  }
  fs::permissions(root / "R", fs::perms::owner_all);
  if (listable) {
    GTEST_SKIP() << "permissions do not stop this user from listing a directory";
  }
}

} // namespace
} // namespace orvex::ide
