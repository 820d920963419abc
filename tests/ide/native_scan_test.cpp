// The loader's walk of a package's `src` for registered routines: the
// depth limit, the byte budget, and files that are never opened (FIFOs,
// devices, sockets); and the routines of fixture packages becoming R names.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "src/ide/loader.hpp"
#include "src/project/native_routines.hpp"
#include "tests/project/project_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::ide {
namespace {

namespace fs = std::filesystem;
using project::kNativeScanBudgetBytes;
using project::kNativeScanDepth;
using project::SortedNames;
using project::testing::kFixtures;
using project::testing::write;
using ScratchDirectory = orvex::testing::TempDir;

// A call table registering `name`, as an init file would hold it.
std::string call_table(const std::string &name) {
  return "static const R_CallMethodDef Entries[] = {\n  {\"" + name + "\", (DL_FUNC) &" + name +
         ", 1},\n  {NULL, NULL, 0}\n};\n";
}

SortedNames scan(const fs::path &directory, std::uint32_t depth = kNativeScanDepth,
                 std::uint64_t budget = kNativeScanBudgetBytes) {
  SortedNames routines;
  scan_native_dir(Path(directory), depth, budget, routines);
  return routines;
}

TEST(NativeScanTest, RegisteringPackagesBindEveryTableRoutineWithItsAffixes) {
  const fs::path root = kFixtures / "pg_native";
  const PackageTexts texts = read_package_texts(Path(root));
  ASSERT_TRUE(texts.namespace_text);
  // `.CPP` counts, `.cu` and `.f90` do not; src/a/b/c/d is read, its `e`
  // below is not; the commented table is not seen, the `#if 0` one is.
  const SortedNames expected = {"C_deep_at_four", "C_ext_quoted", "C_ext_upper", "C_fit",
                                "C_legacy",       "C_predict_c",  "alias",       "helper_c"};
  EXPECT_EQ(
      project::package_native_symbols(texts.namespace_text->view(), texts.registered_routines),
      expected);
}

TEST(NativeScanTest, WithoutRegistrationOnlyExplicitNamesCount) {
  const fs::path root = kFixtures / "pg_explicit";
  const PackageTexts texts = read_package_texts(Path(root));
  ASSERT_TRUE(texts.namespace_text);
  // Without registration the sources are not scanned at all.
  EXPECT_TRUE(texts.registered_routines.empty());
  EXPECT_EQ(
      project::package_native_symbols(texts.namespace_text->view(), texts.registered_routines),
      (SortedNames{"odd name", "run_c"}));
}

TEST(NativeScanTest, TheWalkStopsFourLevelsBelowSrcAndSkipsDirectoryLinks) {
  ScratchDirectory scratch;
  const fs::path src = fs::path(scratch.path()) / "src";
  write(src / "top.c", call_table("level0"));
  write(src / "a" / "b" / "c" / "d" / "four.c", call_table("level4"));
  write(src / "a" / "b" / "c" / "d" / "e" / "five.c", call_table("level5"));
  write(fs::path(scratch.path()) / "elsewhere" / "linked.c", call_table("through_link"));
  fs::create_directory_symlink(fs::path(scratch.path()) / "elsewhere", src / "linked_dir");
  EXPECT_EQ(scan(src), (SortedNames{"level0", "level4"}));
  EXPECT_EQ(scan(src, 0), (SortedNames{"level0"}));
  EXPECT_TRUE(scan(fs::path(scratch.path()) / "missing").empty());
}

TEST(NativeScanTest, AFileBeyondTheBudgetEndsItsDirectoryOnly) {
  ScratchDirectory scratch;
  const fs::path src = fs::path(scratch.path()) / "src";
  write(src / "a_first.c", call_table("first"));
  write(src / "big" / "a.c", call_table("before_big"));
  // 40 MiB, sparse: the scan must decide from the size, without reading.
  write(src / "big" / "b_huge.c", "");
  fs::resize_file(src / "big" / "b_huge.c", std::uintmax_t{40} << 20);
  write(src / "big" / "c_after.c", call_table("after_big"));
  write(src / "big" / "sub" / "inner.c", call_table("below_big"));
  write(src / "next" / "sibling.c", call_table("sibling"));
  EXPECT_EQ(scan(src), (SortedNames{"before_big", "first", "sibling"}));

  // Every file read takes its length off the budget; one that does not fit
  // leaves the budget as it was.
  const std::uint64_t table_bytes = call_table("first").size();
  std::uint64_t budget = table_bytes;
  SortedNames routines;
  scan_native_dir(Path(src), kNativeScanDepth, budget, routines);
  EXPECT_EQ(budget, 0U);
  EXPECT_EQ(routines, (SortedNames{"first"}));
  budget = table_bytes - 1;
  routines.clear();
  scan_native_dir(Path(src), kNativeScanDepth, budget, routines);
  EXPECT_EQ(budget, table_bytes - 1);
  // `a_first.c` ends the scan of src itself; its subdirectories are later
  // entries of src.
  EXPECT_TRUE(routines.empty());
}

TEST(NativeScanTest, OnlyRegularFilesAreReadAndOthersNeitherBlockNorFlood) {
  ScratchDirectory scratch;
  const fs::path src = fs::path(scratch.path()) / "src";
  write(src / "ok.c", call_table("regular"));
  write(fs::path(scratch.path()) / "target.c", call_table("linked_file"));
  fs::create_symlink(fs::path(scratch.path()) / "target.c", src / "link_to_file.c");
  fs::create_symlink(fs::path(scratch.path()) / "missing.c", src / "dangling.c");
  write(src / "bad_utf8.c", call_table("invalid") + "\xff\xfe");
  bool made_special = false;
  if (::mkfifo((src / "pipe.c").c_str(), 0600) == 0) {
    made_special = true;
  }
  std::error_code error;
  if (fs::exists("/dev/zero", error)) {
    fs::create_symlink("/dev/zero", src / "zero.c", error);
    made_special = made_special || !error;
  }
  // A socket, where the platform lets a test bind one.
  const fs::path socket_path = src / "sock.c";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.native().size() < sizeof address.sun_path) {
      std::strcpy(address.sun_path, socket_path.c_str());
      if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        made_special = true;
      }
    }
    ::close(fd);
  }
  if (!made_special) {
    GTEST_SKIP() << "this platform makes neither a FIFO, a device link nor a socket";
  }
  std::uint64_t budget = kNativeScanBudgetBytes;
  SortedNames routines;
  scan_native_dir(Path(src), kNativeScanDepth, budget, routines);
  EXPECT_EQ(routines, (SortedNames{"linked_file", "regular"}));
  // Only the two files read count against the budget.
  EXPECT_EQ(budget, kNativeScanBudgetBytes - call_table("regular").size() -
                        call_table("linked_file").size());
}

} // namespace
} // namespace orvex::ide
