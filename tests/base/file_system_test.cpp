// The file-system questions: what a path that is neither a file nor a
// directory is, in words for a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "orvex-base/file_system.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
protected:
  FileSystemTest() {
    std::string pattern = (fs::temp_directory_path() / "orvex-file-system-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~FileSystemTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

TEST_F(FileSystemTest, DescribesWhatAPathIs) {
  ASSERT_EQ(::mkfifo((root_ / "pipe.R").c_str(), 0600), 0);
  fs::create_symlink(root_ / "loop-b", root_ / "loop-a");
  fs::create_symlink(root_ / "loop-a", root_ / "loop-b");
  fs::create_symlink(root_ / "missing.R", root_ / "dangling.R");
  fs::create_directory(root_ / "directory");
  { std::ofstream(root_ / "file.R") << "x\n"; }
  // A socket path must fit in `sun_path`; a short relative name is bound
  // from inside the directory.
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket_fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (root_ / "s").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

  // path, description
  const std::pair<fs::path, std::string> cases[] = {
      {root_ / "pipe.R", "is a FIFO"},
      {"/dev/null", "is a character device"},
      {root_ / "loop-a", "is a symbolic link loop"},
      {root_ / "loop-a/x.R", "is a symbolic link loop"},
      {root_ / "dangling.R", "is a symbolic link to a missing path"},
      {root_ / "nothing.R", "does not exist"},
      {root_ / "file.R/below", "does not exist"},
      {"", "does not exist"},
      {root_ / "s", "is a socket"},
      {root_ / "file.R", "is a file"},
      {root_ / "directory", "is a directory"},
  };
  for (const auto &[path, description] : cases) {
    EXPECT_EQ(describe_path_kind(Path(path)), description) << path;
  }
  ::close(socket_fd);
}

TEST_F(FileSystemTest, TheExistingLeadingPartStopsAtTheFirstPartThatDoesNotResolve) {
  fs::create_directories(root_ / "a/b");
  { std::ofstream(root_ / "a/file.R") << "x\n"; }
  fs::create_directory_symlink(root_ / "a/b", root_ / "link");
  const std::string root = root_.string();
  std::string deep = root + "/a";
  for (int depth = 0; depth < 3000; ++depth) {
    deep += "/missing";
  }
  // path, its existing leading part as spelled
  const std::pair<std::string, std::string> cases[] = {
      {root + "/a/b", root + "/a/b"},
      {root + "/a/b/c/d.R", root + "/a/b"},
      {root + "/a/file.R/below/x.R", root + "/a/file.R"},
      {root + "/a/missing/../b", root + "/a"},
      {root + "/a/b/../b/x", root + "/a/b/../b"},
      {root + "/link/x.R", root + "/link"},
      {deep, root + "/a"},
      {"/", "/"},
  };
  for (const auto &[path, leading] : cases) {
    EXPECT_EQ(existing_leading_part(Path(path)), Path(leading)) << path;
  }
  // The canonical form resolves the links and ".." of the part, and counts
  // the components of the path it stands for.
  const Path real = *canonical_path(Path(root));
  const std::optional<ExistingPart> through_link =
      canonical_existing_part(Path(root + "/link/new/x.R"));
  ASSERT_TRUE(through_link.has_value());
  EXPECT_EQ(through_link->canonical, real.join(Path("a/b")));
  EXPECT_EQ(through_link->n_components, Path(root + "/link").components().size());
}

} // namespace
} // namespace orvex
