// Rewrites that keep what they must: a file changed since it was read is
// left as it is now, a file the user may not write is not replaced, owner
// and group survive, and hostile inputs (FIFOs, devices, huge files) give an
// error instead of a hang or an unbounded read.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "orvex-base/file_io.hpp"
#include "orvex-base/temporary_files.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The uid and gid of the user "nobody" on Debian.
constexpr uid_t kNobody = 65534;

class FileIo : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvex_file_io_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Path write(const std::string &name, const std::string &text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return Path((dir_ / name).string());
  }
  static std::string contents(const Path &path) { return read_file(path).value(); }

  // Whether the directory holds nothing but `names`.
  [[nodiscard]] bool holds_only(std::initializer_list<std::string> names) const {
    std::size_t count = 0;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        return false;
      }
      ++count;
    }
    return count == names.size();
  }

  fs::path dir_;
};

// Legend: what happens to the file between its read and its rewrite, and
// what the file holds afterwards (nullopt: it does not exist).
struct ChangeCase {
  const char *name;
  std::function<void(const fs::path &)> change;
  bool rewritten;
  std::optional<std::string> after;
};

TEST_F(FileIo, ARewriteLeavesAFileThatChangedSinceItsReadAsItIsNow) {
  const ChangeCase cases[] = {
      {"nothing", [](const fs::path &) {}, true, "formatted"},
      // Same size, and within the same time tick: only the contents tell.
      {"same size",
       [](const fs::path &file) { std::ofstream(file, std::ios::binary) << "ORIGINAL"; }, false,
       "ORIGINAL"},
      {"grown", [](const fs::path &file) { std::ofstream(file, std::ios::app) << " and more"; },
       false, "original and more"},
      {"deleted", [](const fs::path &file) { fs::remove(file); }, false, std::nullopt},
      {"renamed away",
       [](const fs::path &file) { fs::rename(file, file.parent_path() / "moved.R"); }, false,
       std::nullopt},
      {"replaced by another file",
       [](const fs::path &file) {
         std::ofstream(file.string() + ".new", std::ios::binary) << "original";
         fs::rename(file.string() + ".new", file);
       },
       false, "original"},
  };
  for (const ChangeCase &c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const Path file = write("a.R", "original");
    Result<FileContents> read = read_file_with_identity(file);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->bytes, "original");
    c.change(dir_ / "a.R");
    auto written = write_file_atomically(file, "formatted", read->identity);
    EXPECT_EQ(written.has_value(), c.rewritten) << c.name;
    if (!c.rewritten && !written) {
      EXPECT_EQ(written.error().kind, WriteFailureKind::Changed) << c.name;
    }
    if (c.after) {
      EXPECT_EQ(contents(file), *c.after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dir_ / "a.R")) << c.name << ": a deleted file came back";
    }
    for (const auto &entry : fs::directory_iterator(dir_)) {
      EXPECT_FALSE(is_temporary_file_name(entry.path().filename().string())) << c.name;
    }
  }
}

// A same-size edit whose modification time is put back (`touch -r`) on a
// file last modified long ago: size and time agree, only the change time
// tells.
TEST_F(FileIo, AnEditWhoseModificationTimeIsPutBackIsSeen) {
  const Path file = write("a.R", "original");
  const struct timespec old_times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.str().c_str(), old_times, 0), 0);
  Result<FileContents> read = read_file_with_identity(file);
  ASSERT_TRUE(read);
  ASSERT_FALSE(read->identity.modified_recently);
  // The change time has a coarse clock on some file systems: let it move.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(dir_ / "a.R", std::ios::binary) << "ORIGINAL";
  ASSERT_EQ(::utimensat(AT_FDCWD, file.str().c_str(), old_times, 0), 0);
  auto written = write_file_atomically(file, "formatted", read->identity);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, WriteFailureKind::Changed);
  EXPECT_EQ(contents(file), "ORIGINAL");
}

// Another program acting at each step of the rewrite, after the new text is
// written: what it did survives, and no temporary file is left.
TEST_F(FileIo, ARewriteRacedAtItsLastStepsKeepsWhatTheOtherProgramDid) {
  const struct {
    const char *name;
    RewriteStep step;
    std::function<void(const fs::path &)> change;
    std::optional<std::string> after;
  } cases[] = {
      {"deleted before the last check", RewriteStep::BeforeLastCheck,
       [](const fs::path &file) { fs::remove(file); }, std::nullopt},
      {"deleted before the rename", RewriteStep::BeforeRename,
       [](const fs::path &file) { fs::remove(file); }, std::nullopt},
      {"edited before the rename", RewriteStep::BeforeRename,
       [](const fs::path &file) { std::ofstream(file, std::ios::app) << " edited"; },
       "original edited"},
      {"replaced before the rename", RewriteStep::BeforeRename,
       [](const fs::path &file) {
         std::ofstream(file.string() + ".new", std::ios::binary) << "theirs";
         fs::rename(file.string() + ".new", file);
       },
       "theirs"},
  };
  for (const auto &c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const Path file = write("a.R", "original");
    Result<FileContents> read = read_file_with_identity(file);
    ASSERT_TRUE(read) << c.name;
    const auto hook = [&](RewriteStep step, const Path &) {
      if (step == c.step) {
        c.change(dir_ / "a.R");
      }
    };
    auto written = write_file_atomically(file, "formatted", read->identity, hook);
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().kind, WriteFailureKind::Changed) << c.name;
    if (c.after) {
      EXPECT_EQ(contents(file), *c.after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dir_ / "a.R")) << c.name << ": a deleted file came back";
    }
    for (const auto &entry : fs::directory_iterator(dir_)) {
      EXPECT_FALSE(is_temporary_file_name(entry.path().filename().string())) << c.name;
    }
  }
  // Undisturbed, the same rewrite goes through and leaves the new text.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const Path file = write("a.R", "original");
  Result<FileContents> read = read_file_with_identity(file);
  ASSERT_TRUE(read);
  ASSERT_TRUE(
      write_file_atomically(file, "formatted", read->identity, [](RewriteStep, const Path &) {}));
  EXPECT_EQ(contents(file), "formatted");
  EXPECT_TRUE(holds_only({"a.R"}));
}

TEST_F(FileIo, AReadRecordsHardLinksAndAFifoIsNeverReplaced) {
  const Path file = write("a.R", "x");
  fs::create_hard_link(dir_ / "a.R", dir_ / "b.R");
  EXPECT_EQ(read_file_with_identity(file)->identity.link_count, 2U);

  const fs::path fifo = dir_ / "f.R";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "y <- 1\n"; });
  Result<FileContents> read = read_file_with_identity(Path(fifo.string()));
  writer.join();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes, "y <- 1\n");
  EXPECT_FALSE(read->identity.is_regular_file);
  auto written = write_file_atomically(Path(fifo.string()), "y", read->identity);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, WriteFailureKind::NotRegularFile);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A regular file is read in one piece straight into the result; its bytes
// come back exactly, whatever their size against the read buffer, and an
// empty file reads as empty.
TEST_F(FileIo, ARegularFileReadsBackByteForByte) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{300001}}) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      text[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    const Path file = write("r" + std::to_string(size) + ".R", text);
    EXPECT_EQ(contents(file), text) << size << " bytes";
  }
}

TEST_F(FileIo, AFifoIsReadOnlyUpToTheLimit) {
  const fs::path fifo = dir_ / "f.R";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Eleven bytes fit the pipe's buffer, so the writer finishes whatever
  // the reader does.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "12345678901"; });
  Result<std::string> read = read_file(Path(fifo.string()), 10);
  writer.join();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), fifo.string() + ": larger than 10 bytes");
}

TEST_F(FileIo, SettingsFilesAreReadOnlyWhenRegularAndSmall) {
  const fs::path fifo = dir_ / "fifo.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path big = dir_ / "big.toml";
  std::ofstream(big).close();
  fs::resize_file(big, kMaxSettingsFileBytes + 1); // sparse: costs no disk
  fs::create_symlink(fifo, dir_ / "link.toml");
  write("ok.toml", "a = 1\n");

  // Legend: path; the error message, or empty for a successful read.
  const std::pair<fs::path, std::string> cases[] = {
      {dir_ / "ok.toml", ""},
      // Never opened: opening a FIFO without a writer would block.
      {fifo, fifo.string() + ": not a regular file"},
      {dir_ / "link.toml", (dir_ / "link.toml").string() + ": not a regular file"},
      {"/dev/null", "/dev/null: not a regular file"},
      {big, big.string() + ": larger than 16 MiB"},
      {dir_ / "missing.toml", (dir_ / "missing.toml").string() + ": No such file or directory"},
  };
  for (const auto &[path, message] : cases) {
    Result<std::string> read = read_regular_file(Path(path.string()));
    if (message.empty()) {
      EXPECT_EQ(read.value(), "a = 1\n");
    } else {
      ASSERT_FALSE(read) << path;
      EXPECT_EQ(read.error().message(), message);
    }
  }
}

TEST_F(FileIo, AnIdentityTellsWhetherTheFileIsStillTheTextRead) {
  const Path file = write("a.R", "alpha <- 1\nbeta <- 2\n");
  const Result<FileContents> read = read_regular_file_with_identity(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes, "alpha <- 1\nbeta <- 2\n");
  EXPECT_TRUE(file_has_identity(file, read->identity));

  // Rewritten in place with the same size and its old modification time:
  // the change time and the bytes still tell.
  struct stat before {};
  ASSERT_EQ(::stat(file.str().c_str(), &before), 0);
  {
    std::fstream out(file.str(), std::ios::in | std::ios::out | std::ios::binary);
    out << "beta <- 2\nalpha <- 1\n";
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.str().c_str(), times, 0), 0);
  EXPECT_FALSE(file_has_identity(file, read->identity));

  // Replaced by a FIFO, or gone: never the text read, and never opened.
  ASSERT_EQ(::unlink(file.str().c_str()), 0);
  EXPECT_FALSE(file_has_identity(file, read->identity));
  ASSERT_EQ(::mkfifo(file.str().c_str(), 0644), 0);
  EXPECT_FALSE(file_has_identity(file, read->identity));
  const Result<FileContents> fifo = read_regular_file_with_identity(file);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), file.str() + ": not a regular file");
}

TEST_F(FileIo, ARewriteKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file another owner needs root";
  }
  const Path file = write("a.R", "old");
  ASSERT_EQ(::chown(file.str().c_str(), 12345, 23456), 0);
  ASSERT_EQ(::chmod(file.str().c_str(), 02640), 0);
  ASSERT_TRUE(write_file_atomically(file, "new", read_file_with_identity(file)->identity));
  struct stat info {};
  ASSERT_EQ(::stat(file.str().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 12345U);
  EXPECT_EQ(info.st_gid, 23456U);
  EXPECT_EQ(info.st_mode & 07777, 02640U);
  EXPECT_EQ(contents(file), "new");
}

TEST_F(FileIo, AFileTheUserMayNotWriteIsNotReplaced) {
  // The directory allows anyone to rename; the file is the user's to read
  // only. As root the check runs in a child that becomes "nobody".
  const bool as_root = ::geteuid() == 0;
  const Path file = write("a.R", "old");
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(file.str().c_str(), as_root ? 0644 : 0444), 0);
  const auto attempt = [&] {
    auto read = read_file_with_identity(file);
    if (!read) {
      return 3;
    }
    auto written = write_file_atomically(file, "new", read->identity);
    if (written) {
      return 0;
    }
    return written.error().kind == WriteFailureKind::PermissionDenied ? 1 : 2;
  };
  int outcome = 0;
  if (as_root) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(4);
      }
      ::_exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    outcome = WEXITSTATUS(status);
    if (outcome == 4) {
      GTEST_SKIP() << "cannot become the user nobody";
    }
  } else {
    outcome = attempt();
  }
  EXPECT_EQ(outcome, 1) << "0: replaced, 2: another failure, 3: unreadable";
  EXPECT_EQ(contents(file), "old");
  EXPECT_TRUE(holds_only({"a.R"}));
}

TEST(TemporaryFiles, TheNamePatternIsRecognisedExactly) {
  EXPECT_EQ(temporary_file_template("a.R"), ".a.R.orvex-tmp-XXXXXX");
  // Legend: file name, whether it is one of our temporary files.
  const std::pair<const char *, bool> cases[] = {
      {".a.R.orvex-tmp-Ab12Cd", true},   {".DESCRIPTION.orvex-tmp-000000", true},
      {".a.R.orvex-tmp-Ab12C", false},   // five random characters
      {".a.R.orvex-tmp-Ab12Cd7", false}, // seven
      {".a.R.orvex-tmp-Ab-2Cd", false},  // not a letter or digit
      {"a.R.orvex-tmp-Ab12Cd", false},   // no leading dot
      {"..orvex-tmp-Ab12Cd", false},     // no name
      {".a.R.orvex-config", false},      {".a.R.orvex-backup-Ab12Cd", false},
  };
  for (const auto &[name, expected] : cases) {
    EXPECT_EQ(is_temporary_file_name(name), expected) << name;
  }
}

} // namespace
} // namespace orvex
