// The gitignore-style matcher: one table of (patterns, path, is-directory)
// with the verdict, checked against our matcher and against `git
// check-ignore` on a temporary repository holding the same patterns.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/file_discovery/gitignore.hpp"
#include "tests/config/test_support.hpp"

namespace orvex::file_discovery {
namespace {

using config::testing::IsolatedTest;

// Legend: `patterns` are the lines of one .gitignore (joined by "\n"),
// `path` is relative to its directory, `directory` says whether the path is
// a directory, `expected` is the verdict git gives: the path or one of its
// parent directories ignored, kept by a "!" pattern, or matched by none.
struct MatchCase {
  const char *patterns;
  const char *path;
  bool directory;
  MatchKind expected;
};

constexpr MatchKind kIgnore = MatchKind::Ignore;
constexpr MatchKind kKeep = MatchKind::Keep;
constexpr MatchKind kNone = MatchKind::None;

constexpr MatchCase kCases[] = {
    // Names at any depth; the last matching pattern decides.
    {"*.R", "a.R", false, kIgnore},
    {"*.R", "sub/deeper/a.R", false, kIgnore},
    {"*.R", "a.r", false, kNone},
    {"*.R", "dir.R", true, kIgnore},
    {"*.R\n!keep.R", "sub/keep.R", false, kKeep},
    {"!*.R\n*.R", "a.R", false, kIgnore},
    {"*\n!*.R", "x.R", false, kKeep},
    {"*\n!*.R", "x.txt", false, kIgnore},
    {"?.R", "a.R", false, kIgnore},
    {"?.R", "ab.R", false, kNone},
    {"a**b.R", "axyb.R", false, kIgnore},
    // Anchoring: a "/" before the end ties the pattern to the root.
    {"/top.R", "top.R", false, kIgnore},
    {"/top.R", "sub/top.R", false, kNone},
    {"sub/a.R", "sub/a.R", false, kIgnore},
    {"sub/a.R", "x/sub/a.R", false, kNone},
    {"doc/*.txt", "doc/a.txt", false, kIgnore},
    {"doc/*.txt", "doc/sub/a.txt", false, kNone},
    // "**" across components.
    {"**/logs", "a/b/logs", false, kIgnore},
    {"**/logs/debug.R", "logs/debug.R", false, kIgnore},
    {"a/**/b.R", "a/b.R", false, kIgnore},
    {"a/**/b.R", "a/x/y/b.R", false, kIgnore},
    {"a/**/b.R", "c/a/x/b.R", false, kNone},
    {"a/**", "a/x/y.R", false, kIgnore},
    {"a/**", "a", true, kNone},
    {"**", "any/thing.R", false, kIgnore},
    // Trailing slashes: directories only, and everything below them.
    {"build/", "build", true, kIgnore},
    {"build/", "build", false, kNone},
    {"build/", "src/build/x.R", false, kIgnore},
    {"/a/b/", "a/b", true, kIgnore},
    {"*.R\n!/sub/", "sub", true, kKeep},
    {"out/\n!out/keep.R", "out/keep.R", false, kIgnore},
    // Character classes.
    {"[abc].R", "b.R", false, kIgnore},
    {"[abc].R", "d.R", false, kNone},
    {"[!abc].R", "d.R", false, kIgnore},
    {"[^abc].R", "a.R", false, kNone},
    {"[a-c]x", "bx", false, kIgnore},
    {"[a-c]x", "dx", false, kNone},
    {"[[:digit:]]*.R", "1a.R", false, kIgnore},
    {"[[:upper:][:digit:]]", "Q", false, kIgnore},
    {"[]x]y", "]y", false, kIgnore},
    {"[a-]", "-", false, kIgnore},
    {"a[.]R", "a.R", false, kIgnore},
    {"a[/]b", "a/b", false, kNone},
    // Escapes, comments and spaces.
    {"\\#hash", "#hash", false, kIgnore},
    {"#hash", "#hash", false, kNone},
    {"\\!bang", "!bang", false, kIgnore},
    {"foo\\*", "foo*", false, kIgnore},
    {"foo\\*", "fooa", false, kNone},
    {"a\\[b", "a[b", false, kIgnore},
    {"trail  ", "trail", false, kIgnore},
    {"space\\ ", "space ", false, kIgnore},
    // Several stars and "**/" runs: every way of splitting the name or the
    // path is tried, and a miss must be found as surely as a match.
    {"*a*a*a*a*a*a*ab",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaa",
     false, kNone},
    {"*a*a*a*a*a*a*ab",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaab",
     false, kIgnore},
    {"*a*b*c", "xaybzc", false, kIgnore},
    {"*a*b*c", "xaybzcd", false, kNone},
    {"a*/b", "ax/b", false, kIgnore},
    {"a*/b", "ax/y/b", false, kNone},
    {"**/**/**/**/**/**/**/**/**/**/x", "d/d/d/d/d/d/d/d/d/d/d/d/x", false, kIgnore},
    {"**/**/**/**/**/**/**/**/**/**/x", "d/d/d/d/d/d/d/d/d/d/d/d/y", false, kNone},
    {"a/**/**/b", "a/b", false, kIgnore},
    {"a/**/**/b", "a/x/y/b", false, kIgnore},
    {"a/**/x*y/**/b", "a/p/xqy/r/b", false, kIgnore},
    {"a/**/x*y/**/b", "a/p/xq/y/r/b", false, kNone},
    {"**/*.R", "é/ü.R", false, kIgnore},
};

// The verdict as git and the walker see it: an ignored parent directory
// decides before the path itself is looked at.
MatchKind effective_verdict(const Gitignore &matcher, std::string_view path, bool directory) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (matcher.matched_relative(path.substr(0, slash), true) == MatchKind::Ignore) {
      return MatchKind::Ignore;
    }
  }
  return matcher.matched_relative(path, directory);
}

Gitignore compile(const char *patterns) {
  std::vector<IgnoreLineProblem> problems;
  Gitignore matcher = compile_ignore_text(Path("/root"), patterns, problems);
  EXPECT_TRUE(problems.empty()) << patterns;
  return matcher;
}

TEST(GitignoreMatcher, GivesGitsVerdicts) {
  for (const MatchCase &c : kCases) {
    EXPECT_EQ(effective_verdict(compile(c.patterns), c.path, c.directory), c.expected)
        << "patterns \"" << c.patterns << "\" path " << c.path << (c.directory ? "/" : "");
  }
}

class GitCheckIgnore : public IsolatedTest {};

// Runs `git check-ignore` once over every case, each case in a directory of
// its own holding its .gitignore.
TEST_F(GitCheckIgnore, AgreesWithTheTable) {
  if (std::system("git --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "git is not installed";
  }
  environment_.set("GIT_CONFIG_NOSYSTEM", "1");
  environment_.set("GIT_CONFIG_GLOBAL", "/dev/null");
  const std::string repository = tree_.make_directory("repository");
  ASSERT_EQ(std::system(("git init -q " + repository).c_str()), 0);
  std::string input;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const MatchCase &c = kCases[i];
    const std::string directory = "case" + std::to_string(i);
    tree_.write("repository/" + directory + "/.gitignore", std::string(c.patterns) + "\n");
    const std::string relative = "repository/" + directory + "/" + c.path;
    if (c.directory) {
      tree_.make_directory(relative);
    } else {
      tree_.write(relative, "");
    }
    input += directory + "/" + c.path;
    input += '\0';
  }
  const std::string input_file = tree_.write("paths", input);
  const std::string output_file = tree_ / "verdicts";
  // Exit status 1 means "nothing ignored", which is not a failure here.
  const std::string command = "git -C " + repository +
                              " check-ignore --no-index -v -n -z --stdin < " + input_file + " > " +
                              output_file;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(status == 0 || WEXITSTATUS(status) == 1) << command;
  std::ifstream in(output_file, std::ios::binary);
  std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Records of four NUL-terminated fields: source, line, pattern, path.
  std::vector<std::string> fields;
  std::stringstream stream(output);
  for (std::string field; std::getline(stream, field, '\0');) {
    fields.push_back(field);
  }
  ASSERT_EQ(fields.size(), 4 * std::size(kCases));
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const MatchCase &c = kCases[i];
    const std::string &pattern = fields[4 * i + 2];
    const MatchKind git = pattern.empty()          ? MatchKind::None
                          : pattern.front() == '!' ? MatchKind::Keep
                                                   : MatchKind::Ignore;
    EXPECT_EQ(git, c.expected) << "git disagrees on patterns \"" << c.patterns << "\" path "
                               << c.path << " (pattern " << pattern << ")";
  }
}

TEST(GitignoreMatcher, PatternsThatWouldBacktrackWithoutEndAreDecidedAtOnce) {
  // Tried by backtracking, the seven-star pattern against a 100-letter name
  // and ten "**/" against a deep path take longer than any test runs; each
  // verdict here is one pass over the path.
  const std::string letters(100, 'a');
  std::string stars = "*";
  for (int i = 0; i < 30; ++i) {
    stars += "a*";
  }
  stars += "b";
  std::string deep;
  for (int i = 0; i < 2000; ++i) {
    deep += "d/";
  }
  std::string any_dirs;
  for (int i = 0; i < 10; ++i) {
    any_dirs += "**/";
  }
  std::string any_dirs_apart;
  for (int i = 0; i < 10; ++i) {
    any_dirs_apart += "**/d*/";
  }
  const struct {
    std::string patterns;
    std::string path;
    MatchKind expected;
  } cases[] = {
      {stars, letters, kNone},
      {stars, letters + "b", kIgnore},
      {any_dirs + "x", deep + "y", kNone},
      {any_dirs + "x", deep + "x", kIgnore},
      {any_dirs_apart + "x", deep + "y", kNone},
      {any_dirs_apart + "x", deep + "x", kIgnore},
  };
  for (const auto &c : cases) {
    std::vector<IgnoreLineProblem> problems;
    const Gitignore matcher = compile_ignore_text(Path("/root"), c.patterns, problems);
    EXPECT_EQ(matcher.matched_relative(c.path, false), c.expected) << c.patterns;
  }
}

TEST(GitignoreMatcher, RejectsPatternsThatDoNotCompile) {
  struct Case {
    const char *line;
    const char *message;
  };
  const Case cases[] = {
      {"[abc", "error parsing glob '[abc': unclosed character class; missing ']'"},
      {"!a[", "error parsing glob '!a[': unclosed character class; missing ']'"},
      {"[[:alpha:]", "error parsing glob '[[:alpha:]': unclosed character class; missing ']'"},
      {"[[:word:]]", "error parsing glob '[[:word:]]': invalid character class name 'word'"},
      {"abc\\", "error parsing glob 'abc\\': dangling '\\'"},
  };
  for (const Case &c : cases) {
    GitignoreBuilder builder{Path("/root")};
    auto added = builder.add_line(c.line);
    ASSERT_FALSE(added.has_value()) << c.line;
    EXPECT_EQ(added.error(), (PatternError{c.line, c.message}));
    // The builder stays usable and the bad line adds nothing.
    ASSERT_TRUE(builder.add_line("*.R").has_value());
    Gitignore matcher = std::move(builder).build();
    EXPECT_EQ(matcher.size(), 1u);
    EXPECT_EQ(matcher.matched_relative("abc", false), MatchKind::None);
  }
}

TEST(GitignoreMatcher, StripsItsRootAndDotSlash) {
  Gitignore matcher = compile("/anchored.R\nname.R");
  EXPECT_EQ(matcher.matched("/root/anchored.R", false), MatchKind::Ignore);
  EXPECT_EQ(matcher.matched("./anchored.R", false), MatchKind::Ignore);
  // Outside the root only unanchored patterns can match.
  EXPECT_EQ(matcher.matched("/elsewhere/anchored.R", false), MatchKind::None);
  EXPECT_EQ(matcher.matched("/elsewhere/name.R", false), MatchKind::Ignore);
  EXPECT_EQ(matcher.matched_path_or_parents("x/name.R/inner.R", false), MatchKind::Ignore);
  EXPECT_EQ(Gitignore().matched("a.R", false), MatchKind::None);
}

} // namespace
} // namespace orvex::file_discovery
