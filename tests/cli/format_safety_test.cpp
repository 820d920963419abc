// `orvex format` and `orvex parse` on files that fight back, end to end: a
// file changed while it is formatted, a file the user may not write, hard
// links, temporary files of a killed run (which `lint` skips and names
// too), lone-CR line ends, FIFOs named on the command line, configuration
// or ignore files that are FIFOs, devices, directories or huge, and a file
// too large for the memory the process may use.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/file_io.hpp"
#include "orvex-base/temporary_files.hpp"
#include "tests/cli/binary_support.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::cli {
namespace {

namespace fs = std::filesystem;
using testing::BinaryOptions;
using testing::BinaryRun;
using testing::read_whole;
using testing::write_whole;

constexpr uid_t kNobody = 65534;

class FormatSafetyTest : public testing::WorkTreeTest {
protected:
  void make_fifo(const std::string &relative) const {
    ASSERT_EQ(::mkfifo((root_ / relative).c_str(), 0644), 0);
  }
  [[nodiscard]] std::vector<std::string> temporary_files() const {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(root_)) {
      if (is_temporary_file_name(entry.path().filename().string())) {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  }
};

// Waits for the first inotify event on `watch_fd` that `accept` takes; the
// minute is only a guard against a run that never produces one.
template <typename Accept> bool wait_for_event(int watch_fd, Accept accept) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd ready{watch_fd, POLLIN, 0};
    if (::poll(&ready, 1, 60'000) <= 0) {
      return false;
    }
    const ssize_t n = ::read(watch_fd, buffer, sizeof buffer);
    for (ssize_t offset = 0; offset < n;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
      if (accept(*event)) {
        return true;
      }
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

TEST_F(FormatSafetyTest, AFileChangedWhileItIsFormattedIsLeftAsItIsNow) {
  // Long enough to format that the run is stopped while it formats: the
  // stop follows the close of the read within microseconds.
  std::string original;
  for (int i = 0; i < 5000; ++i) {
    original += "value_" + std::to_string(i) + "<-compute(alpha=" + std::to_string(i) + ")\n";
  }
  const std::string edited = original + "# edited meanwhile\n";
  const fs::path out_file = scratch_.path() / "out.txt";
  const fs::path err_file = scratch_.path() / "err.txt";
  for (int attempt = 0; attempt < 5; ++attempt) {
    write("big.R", original);
    const int watch_fd = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch_fd, 0);
    ASSERT_GE(::inotify_add_watch(watch_fd, (root_ / "big.R").c_str(), IN_CLOSE_NOWRITE), 0);
    const pid_t pid = testing::start_orvex({"format", "big.R"}, options(), out_file, err_file);
    ASSERT_GT(pid, 0);
    const bool read_done = wait_for_event(watch_fd, [](const inotify_event &) { return true; });
    ::kill(pid, SIGSTOP);
    ::close(watch_fd);
    ASSERT_TRUE(read_done);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    // Stopped before it began to write: no temporary file, the old text.
    const bool before_write =
        WIFSTOPPED(status) && temporary_files().empty() && read("big.R") == original;
    if (before_write) {
      write_whole(root_ / "big.R", edited);
    }
    ::kill(pid, SIGCONT);
    if (WIFSTOPPED(status)) {
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    if (!before_write) {
      continue; // the run was quicker than the stop; try again
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_whole(err_file), "error: big.R: changed while formatting; left unchanged\n"
                                    "error: 1 of 1 file(s) could not be formatted\n");
    EXPECT_EQ(read("big.R"), edited);
    EXPECT_TRUE(temporary_files().empty());
    return;
  }
  GTEST_SKIP() << "every run finished formatting before it could be stopped";
}

TEST_F(FormatSafetyTest, AFileTheUserMayNotWriteIsNotReplaced) {
  const bool as_root = ::geteuid() == 0;
  write("a.R", "x<-1\n");
  // The directory lets anyone rename; the file is not the user's to write.
  fs::permissions(scratch_.path(), fs::perms::all);
  fs::permissions(root_, fs::perms::all);
  fs::permissions(root_ / "a.R", as_root ? fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read
                                         : fs::perms::owner_read);
  BinaryOptions as_user = options();
  if (as_root) {
    as_user.user = kNobody;
  }
  const BinaryRun result = testing::run_orvex({"format", "a.R"}, as_user);
  if (result.exit_code == 126) {
    GTEST_SKIP() << "cannot become the user nobody";
  }
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "error: a.R: permission denied\n"
                        "error: 1 of 1 file(s) could not be formatted\n");
  EXPECT_EQ(read("a.R"), "x<-1\n");
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(FormatSafetyTest, HardLinksLeftoverTemporaryFilesAndLoneCrLineEnds) {
  write("linked.R", "x<-1\n");
  fs::create_hard_link(root_ / "linked.R", root_ / "other_name");
  write(".left.R.orvex-tmp-Ab12Cd", "y<-2\n");
  write("R/.old.R.orvex-tmp-000000", "z<-3\n");
  write("mac.R", "f<-function(a){\ra # note\r}\r");
  const BinaryRun result = run({"format", "."});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err,
            "warning: skipped 2 temporary file(s) left by an interrupted rewrite (remove them once "
            "no orvex run is active): .left.R.orvex-tmp-Ab12Cd, R/.old.R.orvex-tmp-000000\n"
            "warning: linked.R has 2 hard links; the rewrite replaces this name only\n");
  EXPECT_EQ(read("linked.R"), "x <- 1\n");
  EXPECT_EQ(read("other_name"), "x<-1\n");
  EXPECT_EQ(read(".left.R.orvex-tmp-Ab12Cd"), "y<-2\n");
  EXPECT_EQ(read("mac.R"), "f <- function(a) {\r  a # note\r}\r");
  // Quiet: the warnings go.
  write("linked.R", "x<-1\n");
  EXPECT_EQ(run({"--quiet", "format", "linked.R"}).err, "");
}

// A hook runs quietly, and it is where a killed run's leftovers must show:
// every command that skips them names them under --quiet too.
TEST_F(FormatSafetyTest, QuietRunsStillNameLeftoverTemporaryFiles) {
  const std::string warning =
      "warning: skipped 1 temporary file(s) left by an interrupted rewrite (remove them once no "
      "orvex run is active): .a.R.orvex-tmp-Ab12Cd\n";
  // Legend: the command, the text of a.R before and after it.
  const struct {
    std::vector<std::string> args;
    std::string text;
    std::string after;
  } cases[] = {
      {{"-q", "format", "."}, "x<-1\n", "x <- 1\n"},
      {{"-q", "format", "--check", "."}, "x <- 1\n", "x <- 1\n"},
      {{"-q", "lint", "."}, "x <- 1\nprint(x)\n", "x <- 1\nprint(x)\n"},
      {{"-q", "lint", "--fix", "."}, "while (TRUE) break\n", "repeat break\n"},
  };
  for (const auto &[args, text, after] : cases) {
    write("a.R", text);
    write(".a.R.orvex-tmp-Ab12Cd", "y<-2\n");
    const BinaryRun result = run(args);
    const std::string command = ::testing::PrintToString(args);
    EXPECT_EQ(result.exit_code, 0) << command << "\n" << result.err;
    EXPECT_EQ(result.err, warning) << command;
    EXPECT_EQ(result.out, "") << command;
    EXPECT_EQ(read("a.R"), after) << command;
    EXPECT_EQ(read(".a.R.orvex-tmp-Ab12Cd"), "y<-2\n") << command;
  }
}

TEST_F(FormatSafetyTest, AFifoNamedOnTheCommandLineIsRefusedWithoutBeingOpened) {
  // Nothing ever writes to these FIFOs: a command that opened one would
  // block for good, so each run ending at all shows it was not opened.
  make_fifo("piped.R");
  write("pkg/R/a.R", "x <- 1\n");
  make_fifo("pkg/DESCRIPTION");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"format", "piped.R"}, "error: input path piped.R is a FIFO, not a file or directory\n"},
      {{"format", "--check", "piped.R"},
       "error: input path piped.R is a FIFO, not a file or directory\n"},
      {{"format", "pkg/DESCRIPTION"},
       "error: input path pkg/DESCRIPTION is a FIFO, not a file or directory\n"},
      {{"lint", "piped.R"}, "is a FIFO, not a file or directory\n"},
      {{"lint", "pkg/DESCRIPTION"}, "is a FIFO, not a file or directory\n"},
  };
  for (const auto &c : cases) {
    const BinaryRun result = run(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.args[1] << "\n" << result.err;
    EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
    EXPECT_TRUE(fs::is_fifo(root_ / "piped.R"));
  }

  // Inside a walked directory it is skipped, as before.
  fs::remove(root_ / "pkg/DESCRIPTION");
  write("a.R", "y <- 2\n");
  EXPECT_EQ(run({"format", "."}).exit_code, 0);
}

TEST_F(FormatSafetyTest, AnUnreadableIgnoreFileStopsARewriteButNotACheck) {
  // The .gitignore is a FIFO: it cannot be read, so the file it would
  // exclude is not known to be excluded. A rewrite must not touch it.
  fs::create_directory(root_ / ".git");
  make_fifo(".gitignore");
  write("ignored.R", "x<-1\n");
  const std::string ignore_file = (root_ / ".gitignore").string();
  const BinaryRun formatted = run({"format", "."});
  EXPECT_EQ(formatted.exit_code, 2);
  EXPECT_EQ(formatted.err, "error: failed while scanning .: could not read ignore file " +
                               ignore_file +
                               ": not a regular file; the files it excludes are not rewritten\n");
  EXPECT_EQ(read("ignored.R"), "x<-1\n");

  const BinaryRun checked = run({"format", "--check", "."});
  EXPECT_EQ(checked.exit_code, 1);
  EXPECT_TRUE(checked.err.starts_with("warning: could not read ignore file " + ignore_file +
                                      ": not a regular file\n"))
      << checked.err;
  EXPECT_EQ(read("ignored.R"), "x<-1\n");
}

TEST_F(FormatSafetyTest, SettingsFilesThatAreNotRegularOrTooLargeAreNeverRead) {
  make_fifo("fifo.toml");
  std::ofstream(root_ / "big.toml").close();
  fs::resize_file(root_ / "big.toml", kMaxSettingsFileBytes + 1);
  write("a.R", "x <- 1\n");
  const std::string fifo = (root_ / "fifo.toml").string();
  // Where the upward search finds orvex.toml: the root's canonical form.
  const std::string discovered = (fs::canonical(root_) / "orvex.toml").string();

  // Legend: the setup (files under the root), arguments, environment, the
  // expected exit code and standard error, then the FIFOs and directories
  // the case adds under the root. A FIFO that were opened would block the
  // run for good; a directory named orvex.toml is no more passed over than
  // a FIFO is.
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    int exit_code;
    std::string err;
    std::vector<std::string> fifos = {};
    std::vector<std::string> directories = {};
  };
  const Case cases[] = {
      {"--config FIFO",
       {},
       {"--config", "fifo.toml", "format", "a.R"},
       {},
       2,
       "error: failed to read fifo.toml: not a regular file\n"},
      {"--config device",
       {},
       {"--config", "/dev/null", "format", "a.R"},
       {},
       2,
       "error: failed to read /dev/null: not a regular file\n"},
      {"--config too large",
       {},
       {"--config", "big.toml", "format", "a.R"},
       {},
       2,
       "error: failed to read big.toml: larger than 16 MiB\n"},
      {"ORVEX_CONFIG FIFO",
       {},
       {"format", "a.R"},
       {{"ORVEX_CONFIG", fifo}},
       2,
       "error: failed to read " + fifo + ": not a regular file\n"},
      {"extend FIFO",
       {{"orvex.toml", "extend = \"fifo.toml\"\n"}},
       {"format", "a.R"},
       {},
       2,
       "error: failed to read " + (root_ / "." / "fifo.toml").lexically_normal().string() +
           ": not a regular file\n"},
      {".gitignore FIFO",
       {},
       {"format", "--check", "."},
       {},
       0,
       "warning: could not read ignore file " + (root_ / ".gitignore").string() +
           ": not a regular file\n",
       {".gitignore"}},
      {"discovered FIFO, format --check",
       {},
       {"format", "--check", "a.R"},
       {},
       2,
       "error: failed to read " + discovered + ": not a regular file\n",
       {"orvex.toml"}},
      {"discovered FIFO, lint",
       {},
       {"lint", "a.R"},
       {},
       2,
       "error: failed to read " + discovered + ": not a regular file\n",
       {"orvex.toml"}},
      {"discovered directory, format --check",
       {},
       {"format", "--check", "a.R"},
       {},
       2,
       "error: failed to read " + discovered + ": Is a directory\n",
       {},
       {"orvex.toml"}},
      {"discovered directory, lint",
       {},
       {"lint", "a.R"},
       {},
       2,
       "error: failed to read " + discovered + ": Is a directory\n",
       {},
       {"orvex.toml"}},
      {"--config directory",
       {},
       {"--config", "settings.toml", "lint", "a.R"},
       {},
       2,
       "error: failed to read settings.toml: Is a directory\n",
       {},
       {"settings.toml"}},
      {"extend directory",
       {{"orvex.toml", "extend = \"settings.toml\"\n"}},
       {"format", "--check", "a.R"},
       {},
       2,
       "error: failed to read " + (root_ / "." / "settings.toml").lexically_normal().string() +
           ": Is a directory\n",
       {},
       {"settings.toml"}},
  };
  for (const Case &c : cases) {
    for (const auto &[relative, text] : c.files) {
      write(relative, text);
    }
    for (const std::string &relative : c.fifos) {
      make_fifo(relative);
    }
    for (const std::string &relative : c.directories) {
      fs::create_directory(root_ / relative);
    }
    BinaryOptions with_environment = options();
    with_environment.environment = c.environment;
    const BinaryRun result = testing::run_orvex(c.args, with_environment);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.err;
    EXPECT_EQ(result.err, c.err) << c.name;
    for (const auto &file : c.files) {
      fs::remove(root_ / file.first);
    }
    for (const std::string &relative : c.fifos) {
      fs::remove(root_ / relative);
    }
    for (const std::string &relative : c.directories) {
      fs::remove(root_ / relative);
    }
  }
}

TEST_F(FormatSafetyTest, RunningOutOfMemoryFailsThatFileOnly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime cannot run under an address-space limit";
#else
  // 40 MB of short calls needs well over the 1 GiB the process may map;
  // the small files around it need a few MiB.
  std::string big;
  big.reserve(40'000'000);
  while (big.size() < 40'000'000) {
    big += "f(a,b)\n";
  }
  write("a.R", "x<-1\n");
  write("big.R", big);
  write("c.R", "y<-2\n");
  BinaryOptions limited = options();
  limited.address_space_limit = rlim_t{1} << 30;

  const BinaryRun check = testing::run_orvex({"format", "--check", "."}, limited);
  EXPECT_EQ(check.exit_code, 2) << check.err;
  EXPECT_NE(check.err.find("error: big.R: out of memory\n"), std::string::npos) << check.err;
  EXPECT_NE(check.out.find("+x <- 1"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("+y <- 2"), std::string::npos) << check.out;

  const BinaryRun rewrite = testing::run_orvex({"format", "."}, limited);
  EXPECT_EQ(rewrite.exit_code, 1) << rewrite.err;
  EXPECT_NE(rewrite.err.find("error: big.R: out of memory\n"), std::string::npos) << rewrite.err;
  EXPECT_EQ(read("a.R"), "x <- 1\n");
  EXPECT_EQ(read("c.R"), "y <- 2\n");
  EXPECT_EQ(read("big.R"), big);
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});

  const BinaryRun parse = testing::run_orvex({"parse", "--quiet", "big.R"}, limited);
  EXPECT_EQ(parse.exit_code, 2);
  EXPECT_EQ(parse.err, "error: big.R: out of memory\n");

  // `lint` names the file and still reports the others.
  write("a.R", "x <- T\nx\n");
  write("c.R", "y <- T\ny\n");
  const BinaryRun lint = testing::run_orvex(
      {"lint", "--output", "concise", "--select", "true-false-symbol", "."}, limited);
  EXPECT_EQ(lint.exit_code, 2) << lint.err;
  EXPECT_NE(lint.err.find("error: big.R: out of memory\n"), std::string::npos) << lint.err;
  EXPECT_NE(lint.err.find("a.R:1:6: warning [true-false-symbol]"), std::string::npos) << lint.err;
  EXPECT_NE(lint.err.find("c.R:1:6: warning [true-false-symbol]"), std::string::npos) << lint.err;
#endif
}

// Many files under `ulimit -v 400000` (and a tighter cap, where the run may
// not go on at all): no abort, every file whole (old or new), no temporary
// file left. On a machine with many cores the pool's threads alone would
// overrun such a cap.
TEST_F(FormatSafetyTest, ManyFilesUnderAnAddressSpaceCapNeverAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime cannot run under an address-space limit";
#else
  constexpr int kManyFiles = 150;
  std::string original;
  for (int i = 0; i < 200; ++i) {
    original += "v" + std::to_string(i) + "<-f(a=" + std::to_string(i) + ")\nwhile (TRUE) break\n";
  }
  // What the commands make of the text with no cap.
  BinaryOptions unlimited = options();
  unlimited.stdin_text = original;
  const std::string formatted = testing::run_orvex({"format", "-"}, unlimited).out;
  write("fixed.R", original);
  testing::run_orvex({"lint", "--fix", "fixed.R"}, options());
  const std::string fixed = read("fixed.R");
  fs::remove(root_ / "fixed.R");
  ASSERT_NE(formatted, original);
  ASSERT_NE(fixed, original);
  // Legend: the command, the texts a file may hold afterwards.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> allowed;
  } commands[] = {
      {{"format", "."}, {original, formatted}},
      {{"lint", "--output", "concise", "."}, {original}},
      {{"lint", "--output", "concise", "--fix", "."}, {original, fixed}},
  };
  for (const rlim_t limit : {rlim_t{400'000} << 10, rlim_t{120'000} << 10}) {
    for (const auto &command : commands) {
      SCOPED_TRACE(command.args[0] + (command.args.size() > 4 ? " --fix" : "") + " under " +
                   std::to_string(limit >> 10) + " KiB");
      for (int i = 0; i < kManyFiles; ++i) {
        write("f" + std::to_string(i) + ".R", original);
      }
      BinaryOptions limited = options();
      limited.address_space_limit = limit;
      const BinaryRun run = testing::run_orvex(command.args, limited);
      EXPECT_EQ(run.signal, 0) << run.err.substr(0, 2000);
      EXPECT_GE(run.exit_code, 0);
      EXPECT_LE(run.exit_code, 2);
      EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err.substr(0, 2000);
      for (int i = 0; i < kManyFiles; ++i) {
        const std::string text = read("f" + std::to_string(i) + ".R");
        EXPECT_NE(std::find(command.allowed.begin(), command.allowed.end(), text),
                  command.allowed.end())
            << "f" << i << ".R holds " << text.size() << " bytes";
      }
      EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    }
  }
#endif
}

// Two names of one file in one run: it is rewritten once, under the first
// name, with no "changed while formatting" from the second.
TEST_F(FormatSafetyTest, OneFileNamedTwiceIsRewrittenOnce) {
  // Legend: how the second name is made, the command, the file's text, its
  // text once rewritten, and whether the second name then shows the rewrite.
  const struct {
    const char *name;
    void (*link)(const fs::path &, const fs::path &);
    std::vector<std::string> args;
    std::string text;
    std::string rewritten;
    bool second_shows_rewrite;
  } cases[] = {
      {"hard link",
       [](const fs::path &a, const fs::path &b) { fs::create_hard_link(a, b); },
       {"format", "a.R", "h.R"},
       "x<-1\n",
       "x <- 1\n",
       false},
      {"symbolic link",
       [](const fs::path &a, const fs::path &b) { fs::create_symlink(a, b); },
       {"format", "a.R", "h.R"},
       "x<-1\n",
       "x <- 1\n",
       true},
      {"hard link, lint --fix",
       [](const fs::path &a, const fs::path &b) { fs::create_hard_link(a, b); },
       {"lint", "--fix", "--output", "concise", "a.R", "h.R"},
       "while (TRUE) break\n",
       "repeat break\n",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Many rounds: the fault showed in most runs, not all.
    for (int round = 0; round < 10; ++round) {
      fs::remove(root_ / "a.R");
      fs::remove(root_ / "h.R");
      write("a.R", c.text);
      c.link(root_ / "a.R", root_ / "h.R");
      const BinaryRun run = this->run(c.args);
      EXPECT_EQ(run.err.find("changed while"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("could not be"), std::string::npos) << run.err;
      EXPECT_EQ(read("a.R"), c.rewritten);
      EXPECT_EQ(read("h.R"), c.second_shows_rewrite ? c.rewritten : c.text);
      EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    }
  }
}

} // namespace
} // namespace orvex::cli
