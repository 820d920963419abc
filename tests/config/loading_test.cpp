// Loading one configuration file: read and parse failures, `extend` chains
// with their merge rules, cycles, `~` and relative bases, positions, and the
// compat copies in the lint settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/config/loading.hpp"
#include "src/config/toml_reader.hpp"
#include "tests/config/test_support.hpp"

namespace orvex::config {
namespace {

using testing::IsolatedTest;
using testing::ScopedWorkingDirectory;

// The fixture adds no members; tests write TOML files into the inherited `tree_`, change variables
// through `environment_`, and hand a path to `load_config_file`, which gives either a typed
// configuration or a `ConfigError`. Assertions mostly compare whole error values, so the variant,
// the path spelling and the reason are all part of the contract.
class LoadingTest : public IsolatedTest {};

TEST_F(LoadingTest, ReadFailuresNameThePathAndTheSystemsReason) {
  tree_.make_directory("a-directory.toml");
  // In UTF-8 the byte E9 opens a three-byte sequence, but a plain quote follows it here, so the
  // file is invalid as text before any TOML rule applies.
  tree_.write("latin1.toml", "cache = \"\xE9\"\n");
  struct Case {
    std::string path;
    const char *reason;
  };
  const Case cases[] = {
      {tree_ / "missing.toml", "No such file or directory"},
      {tree_ / "a-directory.toml", "Is a directory"},
      {tree_ / "latin1.toml", "stream did not contain valid UTF-8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    auto config = load_config_file(Path(c.path));
    // `error()` is meaningful only without a value, so a wrongly successful load has to end the
    // test here instead of reading on.
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), ConfigError(ConfigError::Read{Path(c.path), c.reason}));
    // A read failure has no position, so its text carries the path without line and column
    // numbers.
    EXPECT_EQ(display_config_error(config.error()), "failed to read " + c.path + ": " + c.reason);
  }
}

TEST_F(LoadingTest, SyntaxErrorsArePlacedInTheFileThatHoldsThem) {
  const std::string root = tree_.write("orvex.toml", "a = 1\nb = 2\nkey = @\n");
  auto config = load_config_file(Path(root));
  ASSERT_FALSE(config.has_value());
  const auto &parse = std::get<ConfigError::Parse>(config.error().detail);
  EXPECT_EQ(parse.line, 3u);
  EXPECT_EQ(parse.column, 7u);
  // The message is taken from the error itself, so the layout and position are pinned here but the
  // parser's wording is not.
  EXPECT_EQ(display_config_error(config.error()), root + ":3:7: " + parse.message);

  // A syntax error in a base names the base and a position in its text.
  const std::string base = tree_.write("base/base.toml", "cache = true\n\n  [format\n");
  tree_.write("child/orvex.toml", "extend = \"../base/base.toml\"\n");
  auto chained = load_config_file(Path(tree_ / "child/orvex.toml"));
  ASSERT_FALSE(chained.has_value());
  const auto &base_parse = std::get<ConfigError::Parse>(chained.error().detail);
  // The base's path is the child's directory joined with the `extend` text, and the `..` stays in
  // it; a canonical path would fail this comparison.
  EXPECT_EQ(base_parse.path, Path(tree_ / "child/../base/base.toml"));
  EXPECT_EQ(base_parse.line, 3u);
}

TEST_F(LoadingTest, UnknownKeysArePlacedAtTheKeyUnlessTheFileExtends) {
  // The base is empty and adds no keys, so any difference between the two loads comes from the
  // presence of `extend` alone.
  tree_.write("empty.toml", "");
  // Two spaces before `colour` put the key at column 3, which tells the key's position from the
  // start of its line.
  const char *body = "cache = true\n[format]\n  colour = 1\n";
  auto direct = load_config_file(Path(tree_.write("direct.toml", body)));
  auto extended = load_config_file(
      Path(tree_.write("extended.toml", std::string("extend = \"empty.toml\"\n") + body)));
  ASSERT_FALSE(direct.has_value());
  ASSERT_FALSE(extended.has_value());
  const auto &at_key = std::get<ConfigError::Parse>(direct.error().detail);
  const auto &at_start = std::get<ConfigError::Parse>(extended.error().detail);
  EXPECT_EQ(at_key.line, 3u);
  EXPECT_EQ(at_key.column, 3u);
  EXPECT_EQ(at_start.line, 1u);
  EXPECT_EQ(at_start.column, 1u);
  // Both loads fail with the same text, so `extend` affects where the error is placed and not what
  // it says.
  EXPECT_EQ(at_key.message, at_start.message);
  EXPECT_EQ(at_key.message, "unknown field `colour`, expected one of `line-width`, "
                            "`indent-width`, `line-ending`, `roxygen`, `description`");
}

TEST_F(LoadingTest, ByteOrderMarkIsAccepted) {
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the `cac` of `cache` would be read as part of `\xBF`.
  auto config = load_config_file(Path(tree_.write("orvex.toml", "\xEF\xBB\xBF"
                                                                "cache = false\n")));
  ASSERT_TRUE(config.has_value()) << display_config_error(config.error());
  EXPECT_FALSE(config->cache);
  auto error = load_config_file(Path(tree_.write("bad.toml", "\xEF\xBB\xBF"
                                                             "cache = 1\n")));
  ASSERT_FALSE(error.has_value());
  // In `cache = 1` the value is the ninth character, so the byte order mark must not count as a
  // column.
  EXPECT_EQ(std::get<ConfigError::Parse>(error.error().detail).column, 9u);
}

TEST_F(LoadingTest, ExtendMustBeAStringPath) {
  // The bad value sits in the base and not in the file being loaded, so the error has to name the
  // file that holds the key.
  const std::string base = tree_.write("base.toml", "extend = 3\n");
  const std::string root = tree_.write("orvex.toml", "extend = \"base.toml\"\n");
  auto config = load_config_file(Path(root));
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error(),
            ConfigError(ConfigError::Invalid{"extend", Path(base), "must be a string path"}));
  EXPECT_EQ(display_config_error(config.error()),
            base + ": invalid `extend`: must be a string path");
}

TEST_F(LoadingTest, CyclesNameEveryFileOfTheCycleInOrder) {
  // The `./` is absent from the expected path, unlike the `sub/..` of the next case, which is
  // kept.
  const std::string self = tree_.write("self.toml", "extend = \"./self.toml\"\n");
  tree_.write("a.toml", "extend = \"b.toml\"\n");
  // This spelling differs from the path `a.toml` was first entered by, so comparing the texts as
  // written would miss the cycle; the files have to be recognised by their canonical paths.
  tree_.write("b.toml", "extend = \"sub/../a.toml\"\n");
  tree_.write("outer.toml", "extend = \"c.toml\"\n");
  tree_.write("c.toml", "extend = \"d.toml\"\n");
  tree_.write("d.toml", "extend = \"e.toml\"\n");
  tree_.write("e.toml", "extend = \"c.toml\"\n");
  // `sub/../a.toml` can be opened only if `sub` exists, because the system looks up each component
  // in turn.
  tree_.make_directory("sub");
  struct Case {
    std::string start;
    std::string entered_twice; // as computed
    std::string cycle;         // canonical paths
  };
  const std::string file_a = tree_ / "a.toml";
  const std::string file_b = tree_ / "b.toml";
  const std::string file_c = tree_ / "c.toml";
  const std::string file_d = tree_ / "d.toml";
  const std::string file_e = tree_ / "e.toml";
  const Case cases[] = {
      {self, self, self + " -> " + self},
      {file_a, tree_ / "sub/../a.toml", file_a + " -> " + file_b + " -> " + file_a},
      // The file that starts the chain is not part of the cycle.
      {tree_ / "outer.toml", file_c, file_c + " -> " + file_d + " -> " + file_e + " -> " + file_c},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    auto config = load_config_file(Path(c.start));
    ASSERT_FALSE(config.has_value());
    // The error names the path that closed the cycle as it was computed, while the message lists
    // canonical paths. Starting at `a.toml`, the path is `sub/../a.toml` and the message reads a,
    // b, a.
    EXPECT_EQ(config.error(), ConfigError(ConfigError::Invalid{"extend", Path(c.entered_twice),
                                                               "configuration cycle: " + c.cycle}));
  }
}

TEST_F(LoadingTest, ChainsMergeEachFileOverItsBase) {
  // Three generations are needed to show that merging runs from the farthest base down: each file
  // is laid over the result of everything it extends.
  tree_.write("grand.toml", "extend-exclude = [\"g/\"]\n[format]\nline-width = 100\n"
                            "[lint.rules.undesirable-function.functions]\nsapply = \"grand\"\n");
  // Each `extend` is relative to the file that contains it: `../grand.toml` starts from `parent/`,
  // and the child's `parent.toml` is looked up in that directory too.
  tree_.write("parent/parent.toml",
              "extend = \"../grand.toml\"\nextend-exclude = [\"p/\"]\n[lint]\nselect = [\"a\"]\n"
              "[lint.rules.undesirable-function.functions]\nsapply = \"parent\"\nlapply = \"x\"\n");
  tree_.write("parent/child.toml",
              "extend = \"parent.toml\"\nextend-exclude = [\"c/\"]\n[format]\nindent-width = 4\n"
              "[lint]\nselect = [\"b\"]\n[compat]\nr = \"4.1\"\n");
  auto config = load_config_file(Path(tree_ / "parent/child.toml"));
  ASSERT_TRUE(config.has_value()) << display_config_error(config.error());
  // `extend` merges like an ordinary key, so the loaded file's own value survives and not the
  // parent's `../grand.toml`.
  EXPECT_EQ(config->extend, "parent.toml");
  // `extend-exclude` is appended base first, so the order is grandparent, parent, child.
  EXPECT_EQ(config->extend_exclude, (std::vector<std::string>{"g/", "p/", "c/"}));
  // None of the three files sets `exclude`, so these seven entries are the built-in defaults; a
  // change to the default list has to change this number.
  EXPECT_EQ(config->exclude.size(), 7u);
  // `format` is merged key by key: the width comes from the grandparent and the indent from the
  // child, though both wrote a `[format]` table.
  EXPECT_EQ(config->format.line_width, 100u);
  EXPECT_EQ(config->format.indent_width, 4u);
  // Other arrays are replaced and not joined, so the parent's `a` is gone.
  EXPECT_EQ(config->lint.select, std::vector<std::string>{"b"});
  // Tables merge at depth as well: the parent's `sapply` beats the grandparent's, and its `lapply`
  // is added beside it.
  EXPECT_EQ(config->lint.rules.undesirable_function.functions,
            (FunctionAdvice{{"lapply", "x"}, {"sapply", "parent"}}));
  // The value was written under `[compat]`, and loading copies it into the lint settings; the key
  // nobody set stays empty there.
  EXPECT_EQ(config->lint.compat_r, "4.1");
  EXPECT_EQ(config->lint.compat_roxygen2, std::nullopt);

  // A child's `exclude` replaces the chain's whole; a child's non-table
  // `format` replaces the base's table and then fails the typed reading.
  tree_.write("parent/replace.toml", "extend = \"child.toml\"\nexclude = [\"only/\"]\n");
  auto replaced = load_config_file(Path(tree_ / "parent/replace.toml"));
  ASSERT_TRUE(replaced.has_value()) << display_config_error(replaced.error());
  EXPECT_EQ(replaced->exclude, std::vector<std::string>{"only/"});
  // Replacing `exclude` leaves the inherited `extend-exclude` entries in place, since the two keys
  // are merged separately.
  EXPECT_EQ(replaced->extend_exclude, (std::vector<std::string>{"g/", "p/", "c/"}));
  tree_.write("parent/scalar.toml", "extend = \"child.toml\"\nformat = 1\n");
  auto scalar = load_config_file(Path(tree_ / "parent/scalar.toml"));
  ASSERT_FALSE(scalar.has_value());
  EXPECT_EQ(scalar.error(),
            ConfigError(ConfigError::Parse{Path(tree_ / "parent/scalar.toml"), 1, 1,
                                           "expected a table, found the integer `1`"}));
}

TEST_F(LoadingTest, TildeExpandsWithHomeOnly) {
  // The two candidate bases set different keys, so each result shows which file was read: `cache`
  // from the home directory, `line-width` from a directory literally named `~`.
  tree_.write("home/base.toml", "cache = false\n");
  tree_.write("project/~/base.toml", "[format]\nline-width = 60\n");
  const std::string root = tree_.write("project/orvex.toml", "extend = \"~/base.toml\"\n");
  auto with_home = load_config_file(Path(root));
  ASSERT_TRUE(with_home.has_value()) << display_config_error(with_home.error());
  EXPECT_FALSE(with_home->cache);

  // Without `HOME` the tilde is an ordinary name, and the same `extend` text now leads to
  // `project/~/base.toml`.
  environment_.unset("HOME");
  auto literal = load_config_file(Path(root));
  ASSERT_TRUE(literal.has_value()) << display_config_error(literal.error());
  // The literal base does not set `cache`, so the default `true` shows that the home file played
  // no part.
  EXPECT_TRUE(literal->cache);
  EXPECT_EQ(literal->format.line_width, 60u);

  // A lone tilde with HOME unset is a relative path; "~user" never expands.
  tree_.write("project/tilde.toml", "extend = \"~\"\n");
  auto lone = load_config_file(Path(tree_ / "project/tilde.toml"));
  ASSERT_FALSE(lone.has_value());
  // `project/~` exists as a directory because of the base written into it above, so the lookup
  // ends in a read error carrying the joined path.
  EXPECT_EQ(std::get<ConfigError::Read>(lone.error().detail).path, Path(tree_ / "project/~"));
}

TEST_F(LoadingTest, RelativeBasesFollowThePathAsWritten) {
  tree_.write("conf/base.toml", "cache = false\n");
  tree_.write("conf/orvex.toml", "extend = \"base.toml\"\n");
  ScopedWorkingDirectory in_tree(tree_.path());
  // The base resolves to `conf/base.toml`, still relative to the working directory; looking for
  // `base.toml` in the working directory itself would find nothing.
  auto config = load_config_file(Path("conf/orvex.toml"));
  ASSERT_TRUE(config.has_value()) << display_config_error(config.error());
  EXPECT_FALSE(config->cache);

  // An empty `extend` names the including file's directory, which cannot be
  // read as a file.
  tree_.write("conf/empty.toml", "extend = \"\"\n");
  auto empty = load_config_file(Path("conf/empty.toml"));
  ASSERT_FALSE(empty.has_value());
  // The expected path is `conf` without a trailing slash, the including file's directory and
  // nothing joined to it.
  EXPECT_EQ(empty.error(), ConfigError(ConfigError::Read{Path("conf"), "Is a directory"}));
}

TEST_F(LoadingTest, ResolveExtendsRecordsTheChain) {
  tree_.write("b.toml", "cache = false\n");
  tree_.write("a.toml", "extend = \"b.toml\"\n");
  // The chain is an output argument filled as files are entered, starting with the requested file,
  // so a caller can tell which files a configuration depends on.
  std::vector<Path> chain;
  auto merged = resolve_extends(Path(tree_ / "a.toml"), chain);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(chain, (std::vector<Path>{Path(tree_ / "a.toml"), Path(tree_ / "b.toml")}));
  // The merged table still contains `extend`; resolving the chain does not strip the key.
  EXPECT_TRUE(merged->contains("extend"));
  EXPECT_EQ(merged->get("cache")->value<bool>(), false);

  // On failure the chain keeps what was entered.
  tree_.write("c.toml", "extend = \"missing.toml\"\n");
  // The vector is reused, so it is emptied to make the next comparison cover the second call
  // alone.
  chain.clear();
  EXPECT_FALSE(resolve_extends(Path(tree_ / "c.toml"), chain).has_value());
  // The missing file is listed too, so a path must be recorded before it is read and not after it
  // succeeds.
  EXPECT_EQ(chain, (std::vector<Path>{Path(tree_ / "c.toml"), Path(tree_ / "missing.toml")}));
}

TEST(MergeConfigTables, OverlayWinsAndExtendExcludeAppendsAtAnyDepth) {
  toml::table base = toml::parse(
      "exclude = [1]\nextend-exclude = [1]\nkeep = 1\n[t]\nextend-exclude = [1]\nx = 1\n");
  toml::table overlay =
      toml::parse("exclude = [2]\nextend-exclude = [2]\nnew = 2\n[t]\nextend-exclude = [2]\n"
                  "x = \"now a string\"\n");
  // The result is built in `base`, and the overlay is given up to the call, so it must not be used
  // afterwards.
  merge_config_tables(base, std::move(overlay));
  // `keep` exists only in the base and `new` only in the overlay, and both survive. `x` changes
  // from integer to string, so the overlay wins without regard to type, and `extend-exclude` is
  // joined inside `[t]` as at the top.
  toml::table expected =
      toml::parse("exclude = [2]\nextend-exclude = [1, 2]\nkeep = 1\nnew = 2\n[t]\n"
                  "extend-exclude = [1, 2]\nx = \"now a string\"\n");
  EXPECT_EQ(base, expected);
}

TEST(LineColAt, CountsCharactersAndLineFeeds) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    LineColumn expected;
  };
  // Positions start at 1 and offsets count bytes from 0. A tab is one column, and a carriage
  // return does not end a line: in `a\r\nb`, offset 3 is the `b` at 2:1. An offset past the end is
  // held to the end, so 100 in `ab\ncd` gives 2:3.
  const Case cases[] = {
      {"a\tb", 2, {1, 3}}, {"a\r\nb", 3, {2, 1}},    {"ab\ncd", 100, {2, 3}}, {"", 0, {1, 1}},
      {"abc", 0, {1, 1}},  {"\xC3\xA9x", 2, {1, 2}}, // "é" is one character of two bytes
  };
  for (const Case &c : cases) {
    EXPECT_EQ(line_col_at(c.text, c.offset), c.expected) << c.text << " @" << c.offset;
  }
}

TEST(DisplayConfigError, UsesTheTemplatesOfEachVariant) {
  EXPECT_EQ(display_config_error(ConfigError::Parse{Path("orvex.toml"), 3, 7, "bad value"}),
            "orvex.toml:3:7: bad value");
  EXPECT_EQ(display_config_error(
                ConfigError::Invalid{"line-width", Path("a/orvex.toml"), "must be between"}),
            "a/orvex.toml: invalid `line-width`: must be between");
  // Without a path the message starts at `invalid`, with no empty prefix or stray colon before it.
  EXPECT_EQ(
      ConfigError(ConfigError::Invalid{"indent-width", std::nullopt, "m"}).to_error().to_string(),
      "invalid `indent-width`: m");
}

} // namespace
} // namespace orvex::config
