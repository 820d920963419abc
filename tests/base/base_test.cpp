// Shared facilities: errors, shared text, UTF-8, paths, atomic files, logging.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/log.hpp"
#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-base/utf8.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Context is added from the inside out: the last with_context call supplies the first words of
// to_string(), while message() keeps the innermost cause alone. Code that matches on message() is
// therefore unaffected by how many layers wrapped the error.
TEST(Error, ContextIsAddedOutermostFirst) {
  Result<int> inner = fail("No such file or directory");
  Result<int> middle = with_context(std::move(inner), "reading orvex.toml");
  Result<int> outer = with_context(std::move(middle), "loading the configuration");
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error().message(), "No such file or directory");
  EXPECT_EQ(outer.error().to_string(),
            "loading the configuration: reading orvex.toml: No such file or directory");
  // A result that holds a value passes through unchanged, so a caller can add context without
  // testing for failure first.
  EXPECT_EQ(with_context(Result<int>(3), "unused").value(), 3);
}

TEST(Error, CheckInvariantThrowsWithItsMessage) {
  EXPECT_NO_THROW(check_invariant(true, "never"));
  // The try block checks the text as well as the type. FAIL() is reached only when nothing was
  // thrown, and it ends the test there.
  try {
    check_invariant(false, "the R parser always roots the tree at ROOT");
    FAIL();
  } catch (const InvariantError &error) {
    EXPECT_STREQ(error.what(), "the R parser always roots the tree at ROOT");
  }
}

TEST(SharedText, CopiesShareStorageAndOutliveTheOriginal) {
  SharedText empty;
  EXPECT_TRUE(empty.empty());
  // An empty text still hands out a NUL-terminated string and not a null pointer, so data() can go
  // straight to C functions.
  EXPECT_STREQ(empty.data(), "");
  EXPECT_EQ(SharedText(""), empty);

  // The explicit length of 3 matters: built from the pointer alone, the string would end at the
  // embedded NUL and hold just "a".
  std::string bytes("a\0b", 3);
  SharedText copy;
  {
    // The original dies at the end of this block, so the reads below succeed only if the copy
    // keeps the shared bytes alive by itself.
    SharedText original(bytes);
    copy = original;
    EXPECT_TRUE(copy.same_storage(original));
  }
  EXPECT_EQ(copy.view(), bytes); // embedded NUL kept
  // Index 3 is one past the last byte: the terminator is stored after the text and is not counted
  // in its size.
  EXPECT_EQ(copy.data()[3], '\0');
  EXPECT_EQ(SharedText("abc"), SharedText("abc"));
  EXPECT_LT(SharedText("abc"), SharedText("abd"));
}

TEST(SharedText, AnAdoptedStringKeepsItsBytesWithoutACopy) {
  // A thousand bytes are far too many for a string's inline buffer, so they live on the heap and a
  // move can hand over the same address. With a short string the pointer comparison below would
  // not hold.
  std::string bytes(1000, 'x');
  bytes[500] = '\0';
  const char *place = bytes.data();
  SharedText copy;
  {
    SharedText adopted = SharedText::adopt(std::move(bytes));
    EXPECT_EQ(adopted.data(), place);
    copy = adopted;
    EXPECT_TRUE(copy.same_storage(adopted));
  }
  EXPECT_EQ(copy.size(), 1000U);
  EXPECT_EQ(copy.view()[500], '\0');
  EXPECT_EQ(copy.data()[1000], '\0');
  EXPECT_EQ(copy, SharedText(copy.view()));
  EXPECT_TRUE(SharedText::adopt(std::string()).empty());
}

TEST(SharedText, CountsStayBalancedAcrossThreads) {
  SharedText text("shared between threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread captures its own copy of the text, so eight owners raise and drop the count at
    // once, 10000 rounds each. A lost update would free the bytes early or leak them.
    threads.emplace_back([text] {
      for (int i = 0; i < 10000; ++i) {
        SharedText copy = text;
        SharedText moved = std::move(copy);
        // The literal has 22 characters. An ASSERT inside the lambda leaves only that lambda, so
        // the other threads run on and are still joined.
        ASSERT_EQ(moved.size(), 22U);
      }
    });
  }
  for (auto &thread : threads) {
    thread.join();
  }
  EXPECT_EQ(text.view(), "shared between threads");
}

TEST(Utf8, DecodeAcceptsWellFormedAndRejectsTheRest) {
  struct Case {
    std::string_view bytes;
    std::optional<char32_t> scalar; // none: rejected
    std::uint32_t length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00e9', 2},
      {"\xE2\x82\xAC", U'\u20ac', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"", std::nullopt, 0},
      {"\x80", std::nullopt, 0},             // lone continuation byte
      {"\xC0\xAF", std::nullopt, 0},         // overlong '/'
      {"\xE0\x80\xAF", std::nullopt, 0},     // overlong, three bytes
      {"\xED\xA0\x80", std::nullopt, 0},     // surrogate U+D800
      {"\xF4\x90\x80\x80", std::nullopt, 0}, // above U+10FFFF
      {"\xE2\x82", std::nullopt, 0},         // truncated
      {"\xFF", std::nullopt, 0},
  };
  for (const Case &c : cases) {
    auto decoded = utf8::decode(c.bytes);
    // The bytes are printed escaped, as many rows are not valid UTF-8. The ASSERT also guards the
    // reads below: a rejected row has no scalar to dereference, and its length of 0 is never
    // compared.
    ASSERT_EQ(decoded.has_value(), c.scalar.has_value()) << ::testing::PrintToString(c.bytes);
    if (decoded) {
      EXPECT_EQ(decoded->scalar, *c.scalar);
      EXPECT_EQ(decoded->length, c.length);
    }
  }
}

TEST(Utf8, ValidationAndCounting) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> first_invalid;
    std::size_t scalars;
  };
  // Counting is defined for ill-formed text too. The lone lead byte after eight letters adds one,
  // giving 9; the three surrogate bytes add one together, so the last row gives 3 + 1 + 3 = 7.
  const Case cases[] = {
      {"", std::nullopt, 0},
      {"plain ascii text longer than eight", std::nullopt, 34},
      {"caf\xC3\xA9 na\xC3\xAFve \xF0\x9F\x98\x80", std::nullopt, 12},
      {"abcdefgh\xC3", 8, 9},
      {"ok \xED\xA0\x80 no", 3, 7},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(utf8::first_invalid(c.text), c.first_invalid) << c.text;
    EXPECT_EQ(utf8::count_scalars(c.text), c.scalars) << c.text;
  }
  // One scalar of each encoded length, 1 to 4 bytes, is appended to the same string, so append
  // must add to what is there and not overwrite it.
  std::string round;
  for (char32_t scalar : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) {
    utf8::append(round, scalar);
  }
  EXPECT_EQ(round, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, InvalidBytesAreReplacedOrStandForThemselves) {
  EXPECT_EQ(utf8::replace_invalid("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literals are split because `b` is a hexadecimal digit: written in one piece, `\xFFb` would
  // be read as a single escape. Each bad byte here becomes U+FFFD, which is EF BF BD in UTF-8,
  // including the cut-off lead byte at the end.
  EXPECT_EQ(utf8::replace_invalid("a\xFF"
                                  "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // Here an invalid byte becomes the scalar of the same value, so a stray FF cannot be told from a
  // real U+00FF in the result.
  EXPECT_EQ(utf8::scalars_of("\xC3\xA9x\xFF"), (std::u32string{U'\u00e9', U'x', 0xFF}));
  EXPECT_TRUE(utf8::scalars_of("").empty());
}

TEST(Path, NormalisesAndComparesByComponent) {
  struct Case {
    std::string_view text;
    std::string_view normalised;
  };
  // Normalising works on the text alone: doubled slashes, inner `.` and trailing slashes go, but
  // `..` stays, since `a/../b` need not be `b` when `a` is a symbolic link. The empty path stays
  // empty and does not turn into `.`.
  const Case cases[] = {
      {"a//b/", "a/b"}, {"./a.R", "a.R"}, {"/", "/"},           {"//x/./y", "/x/y"},
      {".", "."},       {"./", "."},      {"a/../b", "a/../b"}, {"", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Path(c.text).str(), c.normalised) << c.text;
  }
  EXPECT_EQ(Path("./a.R"), Path("a.R"));
  // Component order: "a/b" before "a-b" because the component "a" < "a-b".
  EXPECT_LT(Path("a/b"), Path("a-b"));
  // A path sorts before everything below it.
  EXPECT_LT(Path("a"), Path("a/b"));
  // Prefixes match by whole components: "/x/yz" begins with the characters of "/x/y" but does not
  // lie under it.
  EXPECT_TRUE(Path("/x/y/z").starts_with(Path("/x/y")));
  EXPECT_FALSE(Path("/x/yz").starts_with(Path("/x/y")));
  EXPECT_TRUE(Path("/x").starts_with(Path("/")));
  EXPECT_EQ(Path("b").absolute_from(Path("/w")), Path("/w/b"));
  // Joining an absolute path drops the base instead of nesting one under the other.
  EXPECT_EQ(Path("/a").join(Path("/b")), Path("/b"));
}

TEST(Path, AncestorLoopsTerminate) {
  struct Case {
    std::string_view start;
    std::vector<std::string_view> ancestors; // parents, nearest first
  };
  const Case cases[] = {
      {"/a/b/c", {"/a/b", "/a", "/"}}, {"a/b", {"a"}}, {"a", {}}, {"/", {}}, {"", {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> seen;
    // The loop ends because parent() gives nothing for a single relative component, for the root
    // and for the empty path. If the root were its own parent, callers walking upwards would never
    // stop.
    for (auto p = Path(c.start).parent(); p; p = p->parent()) {
      seen.push_back(p->str());
      // This bound turns an endless walk into a failed test instead of a hang; the longest row has
      // three ancestors.
      ASSERT_LT(seen.size(), 10U);
    }
    EXPECT_EQ(seen, std::vector<std::string>(c.ancestors.begin(), c.ancestors.end())) << c.start;
  }
  EXPECT_EQ(Path("/a/b.R").file_name(), "b.R");
  EXPECT_EQ(Path("/").file_name(), "");
}

// A file's path is copied into every table that names the file: the copies
// share one text, which outlives the path it was copied from, on any thread.
TEST(Path, CopiesShareTheirTextAcrossThreads) {
  // The optional lets the test destroy the original at a chosen point, so that later reads depend
  // on the other owners alone.
  std::optional<Path> original(Path("/a/long/directory/name/of/a/package/R/file.R"));
  const Path copy = *original;
  EXPECT_EQ(copy.str().data(), original->str().data());
  Path moved = std::move(*original);
  EXPECT_TRUE(original->empty()); // NOLINT: the moved-from state is what is checked
  EXPECT_EQ(original->str(), "");
  original.reset();
  EXPECT_EQ(moved.str(), "/a/long/directory/name/of/a/package/R/file.R");
  Path assigned("x");
  assigned = moved;
  // Assigning a path to itself must not give up the text before taking it again; the comparison
  // below would then read freed bytes.
  assigned = assigned;
  EXPECT_EQ(assigned, copy);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Captured by reference, so the four threads copy from one and the same Path object. They are
    // joined before it goes out of scope.
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        Path local = copy;
        Path other = std::move(local);
        ASSERT_EQ(other.str().size(), copy.str().size());
      }
    });
  }
  for (auto &thread : threads) {
    thread.join();
  }
  EXPECT_EQ(copy.str().data(), moved.str().data());
  EXPECT_TRUE(Path("").empty());
  EXPECT_TRUE(Path("").parent() == std::nullopt);
}

// Gives each test an empty directory of its own. The process id and the test name are part of its
// name, so test processes running side by side do not share one; SetUp first clears whatever an
// earlier process with the same id left there.
class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvex-base-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Owner permissions are put back first: a directory without write permission would keep its
    // entries from being removed.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to make them comparable
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

using AtomicFile = TempDir;

TEST_F(AtomicFile, ReplacesContentsAndKeepsPermissions) {
  // The old text is longer than the new one, so writing over it in place without truncating would
  // leave a tail. The stream sits in its own block so that it is flushed and closed before the
  // file is replaced.
  Path file((dir_ / "a.R").string());
  { std::ofstream(file.str()) << "old contents that are longer"; }
  ::chmod(file.str().c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(file, "new"));
  EXPECT_EQ(read_file(file).value(), "new");
  struct stat info {};
  ::stat(file.str().c_str(), &info);
  // The mask drops the file type bits. Under the common umask 022 a stream creates files as 0644,
  // so 0640 has to come from the file that was replaced.
  EXPECT_EQ(info.st_mode & 0777, 0640U);
  EXPECT_EQ(entries(), std::vector<std::string>{"a.R"}); // no temporary left behind
}

TEST_F(AtomicFile, WritesThroughASymbolicLink) {
  Path target((dir_ / "target.R").string());
  { std::ofstream(target.str()) << "x"; }
  fs::create_symlink(dir_ / "target.R", dir_ / "link.R");
  ASSERT_TRUE(write_file_atomically(Path((dir_ / "link.R").string()), "y"));
  // Renaming a new file onto the link's own name would turn the link into a regular file, so the
  // write has to go to the place the link leads to.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.R"));
  EXPECT_EQ(read_file(target).value(), "y");
}

// The counterpart of writing through a link: the name itself gets the new file, whether or not the
// link leads anywhere.
TEST_F(AtomicFile, ReplacingTheNameReplacesALinkAndNotWhatItPointsTo) {
  Path target((dir_ / "target.R").string());
  { std::ofstream(target.str()) << "x"; }
  fs::create_symlink(dir_ / "target.R", dir_ / "live.R");
  fs::create_symlink(dir_ / "missing.R", dir_ / "dangling.R");
  for (const char *name : {"live.R", "dangling.R"}) {
    SCOPED_TRACE(name);
    const Path link((dir_ / name).string());
    ASSERT_TRUE(replace_name_atomically(link, "y"));
    EXPECT_FALSE(fs::is_symlink(link.fs()));
    EXPECT_EQ(read_file(link).value(), "y");
  }
  EXPECT_EQ(read_file(target).value(), "x");
  // No missing.R appears, so the dangling link was not followed to create its target.
  EXPECT_EQ(entries(), (std::vector<std::string>{"dangling.R", "live.R", "target.R"}));
}

TEST_F(AtomicFile, FailureLeavesTheOriginalUntouched) {
  // A file-size limit makes the write of the temporary file fail half way,
  // for root as for anyone.
  Path file((dir_ / "a.R").string());
  { std::ofstream(file.str()) << "original"; }
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the process can raise it again without privileges.
  small.rlim_cur = 4;
  // Passing the size limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG instead, the "File too large" expected below.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The limit and the signal handler belong to the whole process, so both are restored before any
  // assertion can leave the test or write output of its own.
  auto result = write_file_atomically(file, "a replacement longer than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), file.str() + ": File too large");
  EXPECT_EQ(read_file(file).value(), "original");
  EXPECT_EQ(entries(), std::vector<std::string>{"a.R"});
}

TEST_F(AtomicFile, ErrorsNameThePath) {
  // The parent directory is missing as well, so the write fails too: it does not create
  // directories on the way.
  Path missing((dir_ / "no" / "such.R").string());
  auto read = read_file(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_string(), missing.str() + ": No such file or directory");
  auto written = write_file_atomically(missing, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().to_string(), missing.str() + ": No such file or directory");
  // On Linux a directory can be opened for reading and only the read itself fails, so errors after
  // a successful open need the path as well.
  auto directory = read_file(Path(dir_.string()));
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().to_string(), Path(dir_.string()).str() + ": Is a directory");
}

TEST(LogFilter, LongestModulePathDecides) {
  struct Case {
    std::string_view filter_text;
    std::string_view target;
    log::Level level;
    bool enabled;
  };
  using log::Level;
  // For "orvex::lsp=debug,info", the target orvex::lsp::task_pool fits both directives and the
  // longer path wins, so Debug is on. orvex::lspx fits only the bare `info`, so Debug is off
  // there. The order of the directives matters only between equals, as in "info,debug".
  const Case cases[] = {
      {"", "orvex::lsp", Level::Error, false}, // off by default
      {"info", "orvex::lsp", Level::Info, true},
      {"info", "orvex::lsp", Level::Debug, false},
      {"orvex::lsp=debug,info", "orvex::lsp::task_pool", Level::Debug, true},
      {"orvex::lsp=debug,info", "orvex::lspx", Level::Debug, false}, // whole components only
      {"orvex::lsp=debug,info", "orvex::config", Level::Info, true},
      {"orvex::lsp=debug,info", "orvex::config", Level::Debug, false},
      {"orvex=warn,orvex::lsp=off", "orvex::lsp", Level::Error, false},
      {"orvex=warn,orvex::lsp=off", "orvex::parser", Level::Warn, true},
      {"orvex::lsp", "orvex::lsp", Level::Trace, true}, // bare path: everything
      {"TRACE", "anything", Level::Trace, true},
      {"info,debug", "x", Level::Debug, true}, // the later directive wins
  };
  for (const Case &c : cases) {
    EXPECT_EQ(log::Filter::parse(c.filter_text).enabled(c.target, c.level), c.enabled)
        << c.filter_text << " / " << c.target;
  }
  std::vector<std::string> problems;
  // A directive that cannot be parsed is reported through the optional list and does not make
  // parse fail; the calls above leave the list out.
  log::Filter::parse("orvex=loud", &problems);
  EXPECT_EQ(problems, std::vector<std::string>{"unknown log level \"loud\" in \"orvex=loud\""});
  // The most verbose level of any directive, here debug over warn, whichever target it belongs to.
  EXPECT_EQ(log::Filter::parse("orvex::lsp=debug,warn").max_level(), log::Level::Debug);
}

TEST(Log, RecordsGoToStandardErrorOnlyWhenEnabled) {
  // The filter is installed for the whole process, so the test switches logging off again before
  // its assertions.
  log::install(log::Filter::parse("orvex::test=debug"), log::Style::Never);
  ::testing::internal::CaptureStderr();
  ORVEX_DEBUG("orvex::test", "value {}", 42);
  ORVEX_TRACE("orvex::test", "hidden");
  ORVEX_ERROR("orvex::other", "hidden too");
  std::string err = ::testing::internal::GetCapturedStderr();
  log::install(log::Filter::parse(""), log::Style::Never);
  EXPECT_NE(err.find("DEBUG orvex::test: value 42\n"), std::string::npos) << err;
  // "hidden" is also part of "hidden too", so one search covers both the level that is too low and
  // the target that has no directive.
  EXPECT_EQ(err.find("hidden"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

} // namespace
} // namespace orvex
