// The typed reading of orvex.toml: every table's keys, kinds and messages,
// read from a file directly (positions of the offending key or value) and
// through an `extend` chain (the merged table: no positions, and the few
// rules where the two inputs differ).
#include <gtest/gtest.h>

#include "src/config/loading.hpp"
#include "tests/config/test_support.hpp"

namespace orvex::config {
namespace {

using testing::IsolatedTest;

// A file that the reader rejects. `message` is the message when the file is
// read directly, at `line`:`column`; `plain_message` the one when the same
// text is a base file reached through `extend` (always at 1:1 of the
// extending file), "" for the same message as read directly, nullptr when
// the merged table reads without error. A null `message` means the direct
// read succeeds.
struct RejectCase {
  // The whole content of the file, so `line` and `column` count from its first character, both
  // starting at 1.
  const char *toml;
  const char *message;
  // For a wrong value this is where the value starts, even inside an array: in `exclude = ["a",
  // 1]` the `1` stands at 1:17. For a misspelled key it is the key, also within a header:
  // `browser` in `[lint.rules.browser]` is at 1:13. Rows that read directly without error put 0
  // here, and it is not looked at.
  std::uint64_t line;
  std::uint64_t column;
  // A row with a null `message` has to give this field itself, because the default "" means "use
  // `message`" and there is none to use.
  const char *plain_message = "";
};

// The names stand in the order the reader lists them. The tests compare complete messages, so a
// new, renamed or moved key has to be changed here too.
constexpr const char *kTopKeys =
    "one of `extend`, `exclude`, `extend-exclude`, `format`, `lint`, `index`, `compat`, `cache`";
constexpr const char *kFormatKeys =
    "one of `line-width`, `indent-width`, `line-ending`, `roxygen`, `description`";
constexpr const char *kLintKeys = "one of `select`, `ignore`, `rules`";

// Builds the expected text for a key the table does not have: `r` with kLintKeys gives "unknown
// field `r`, expected one of `select`, `ignore`, `rules`". It returns a string by value, so a
// caller that needs a `const char *` must keep the string in a variable first.
std::string unknown(const char *key, const char *keys) {
  return std::string("unknown field `") + key + "`, expected " + keys;
}

// The two loaders write to separate directories of the test's own tree, so the file of one is
// never the base or the neighbour of the other. Loops call them again with the same paths for each
// row and rely on the new text taking the place of the old.
class SchemaTest : public IsolatedTest {
protected:
  ConfigResult<Config> load_direct(const char *toml) {
    return load_config_file(Path(tree_.write("direct/orvex.toml", toml)));
  }
  // The extending file holds nothing but its `extend` line, so every other setting or error in the
  // result comes from `toml`. The base is written first because loading the second file already
  // needs it.
  ConfigResult<Config> load_through_extend(const char *toml) {
    tree_.write("chained/base.toml", toml);
    return load_config_file(Path(tree_.write("chained/orvex.toml", "extend = \"base.toml\"\n")));
  }
};

TEST_F(SchemaTest, RejectsWithTheSharedMessages) {
  // These strings are named locals because the rows below keep only the pointers from `c_str()`. A
  // temporary built inside a row would be gone before the loop reads it.
  const std::string top_unknown_exclude = unknown("Exclude", kTopKeys);
  const std::string top_unknown_underscore = unknown("extend_exclude", kTopKeys);
  const std::string top_unknown_width = unknown("line-width", kTopKeys);
  const std::string top_unknown_zzz = unknown("Zzz", kTopKeys);
  // Read directly, a date where a table belongs looks like a table with this one key, so the
  // reader complains of an unknown field instead of a wrong type. Through `extend` the date is
  // plain text, which is why such rows carry a second message.
  const std::string format_datetime = unknown("$__toml_private_datetime", kFormatKeys);
  const std::string lint_select = unknown("Select", kLintKeys);
  const std::string lint_r = unknown("r", kLintKeys);
  const std::string lint_datetime = unknown("$__toml_private_datetime", kLintKeys);
  const std::string format_capital = unknown("Line-width", kFormatKeys);
  const std::string format_underscore = unknown("line_width", kFormatKeys);
  const std::string format_r = unknown("r", kFormatKeys);
  const RejectCase cases[] = {
      // Top level.
      {"Exclude = []\n", top_unknown_exclude.c_str(), 1, 1},
      {"extend_exclude = []\n", top_unknown_underscore.c_str(), 1, 1},
      {"line-width = 100\n", top_unknown_width.c_str(), 1, 1},
      {"exclude = \"renv/\"\n", "expected an array of strings, found the string \"renv/\"", 1, 11},
      {"exclude = [\"a\", 1]\n", "expected a string, found the integer `1`", 1, 17},
      {"cache = \"no\"\n", "expected true or false, found the string \"no\"", 1, 9},
      {"format = 100\n", "expected a table, found the integer `100`", 1, 10},
      // The first error follows the byte order of the keys, not the lines.
      {"zzz = 1\ncache = \"x\"\n", "expected true or false, found the string \"x\"", 2, 9},
      {"Zzz = 1\ncache = \"x\"\n", top_unknown_zzz.c_str(), 1, 1},
      {"exclude = 2024-01-01\n", "expected an array of strings, found a date or time", 1, 11,
       "expected an array of strings, found the string \"2024-01-01\""},
      {"format = 2024-01-01\n", format_datetime.c_str(), 1, 10,
       "expected a table, found the string \"2024-01-01\""},
      {"cache = \"a\\\"b\\tc\\u0001\"\n",
       "expected true or false, found the string \"a\\\"b\\tc\\u{1}\"", 1, 9},
      // [lint] and its rule options.
      {"[lint]\nselect = \"x\"\n", "expected an array of strings, found the string \"x\"", 2, 10},
      {"[lint]\nignore = [1]\n", "expected a string, found the integer `1`", 2, 11},
      {"[lint.rules.undesirable-function]\nfunctions = []\n", "expected a table, found an array", 2,
       13},
      {"[lint.rules.undesirable-function]\nfunctions = { setwd = 1 }\n",
       "expected a string, found the integer `1`", 2, 23},
      {"lint = 5\n", "expected a table, found the integer `5`", 1, 8},
      {"[lint]\nrules = true\n", "expected a table, found `true`", 2, 9},
      {"[lint.rules]\nundesirable-function = 1.5\n", "expected a table, found the number `1.5`", 2,
       24},
      {"[lint]\nSelect = []\n", lint_select.c_str(), 2, 1},
      {"[lint]\nr = \"4.1\"\n", lint_r.c_str(), 2, 1},
      {"[lint.rules.browser]\nallow = true\n",
       "unknown field `browser`, expected `undesirable-function`", 1, 13},
      {"[lint.rules.undesirable-function]\nother = {}\n",
       "unknown field `other`, expected `functions` or `extend-functions`", 2, 1},
      {"[lint]\nselect = 1\nignore = 2\n", "expected an array of strings, found the integer `2`", 3,
       10},
      {"[lint.rules.undesirable-function]\nfunctions = 1\nextend-functions = 2\n",
       "expected a table, found the integer `2`", 3, 20},
      {"lint = 1979-05-27\n", lint_datetime.c_str(), 1, 8,
       "expected a table, found the string \"1979-05-27\""},
      {"lint = [[], [], {}, 1]\n", nullptr, 0, 0,
       "invalid length 4, expected fewer elements in array"},
      // [format].
      {"[format]\nline-width = -1\n", "expected a non-negative integer, found the integer `-1`", 2,
       14},
      {"[format]\nline-width = 4294967296\n",
       "expected a non-negative integer up to 4294967295, found the integer `4294967296`", 2, 14},
      {"[format]\nline-width = 80.0\n", "expected a non-negative integer, found the number `80.0`",
       2, 14},
      {"[format]\nline-width = 1e-7\n",
       "expected a non-negative integer, found the number `0.0000001`", 2, 14},
      {"[format]\nline-width = -inf\n", "expected a non-negative integer, found the number `-inf`",
       2, 14},
      {"[format]\nline-width = \"80\"\n",
       "expected a non-negative integer, found the string \"80\"", 2, 14},
      {"[format]\nline-ending = \"CRLF\"\n",
       "unknown variant `CRLF`, expected one of `auto`, `lf`, `crlf`, `native`", 2, 15},
      {"[format]\nline-ending = 1\n", "expected a string or a table", 2, 15,
       "expected a string, one of `auto`, `lf`, `crlf`, `native`"},
      {"[format]\nline-ending = { lf = 1 }\n", "expected a table, found an integer", 2, 15},
      {"[format]\nline-ending = { lf = 2024-01-01 }\n", "expected a table, found a date or time", 2,
       15},
      {"[format]\nline-ending = {}\n", "wanted exactly 1 element, found 0 elements", 2, 15},
      {"[format]\nline-ending = { lf = {}, crlf = {} }\n",
       "wanted exactly 1 element, more than 1 element", 2, 15},
      {"[format]\nline-ending = { lf = { a = 1 } }\n", "expected empty table", 2, 15},
      {"[format]\nline-ending = { lf = [1] }\n", "expected empty array", 2, 15},
      {"[format]\nline-ending = { unix = {} }\n",
       "unknown variant `unix`, expected one of `auto`, `lf`, `crlf`, `native`", 2, 15},
      {"[format]\nroxygen = \"yes\"\n", "expected true or false, found the string \"yes\"", 2, 11},
      {"[format]\nLine-width = 1\n", format_capital.c_str(), 2, 1},
      {"[format]\nline_width = 1\n", format_underscore.c_str(), 2, 1},
      {"[format]\nr = \"4.1\"\n", format_r.c_str(), 2, 1},
      {"[format]\nroxygen = 1\nline-width = \"x\"\n",
       "expected a non-negative integer, found the string \"x\"", 3, 14},
      {"[format]\nindent-width = \"x\"\ndescription = 1\n",
       "expected true or false, found the integer `1`", 3, 15},
      {"format = [100, 4, \"lf\", false, false, 1]\n", nullptr, 0, 0,
       "invalid length 6, expected fewer elements in array"},
      {"format = [\"wide\"]\n", "expected a non-negative integer, found the string \"wide\"", 1,
       11},
      // [index] and [compat].
      {"[index]\nlibrary-paths = \"x\"\n", "expected an array of paths, found the string \"x\"", 2,
       17},
      {"[index]\nlibrary-paths = [1]\n", "expected a path (a string), found the integer `1`", 2,
       18},
      {"[index]\ncache-dir = 1\n", "expected a path (a string), found the integer `1`", 2, 13},
      {"[index]\ncache-dir = 2024-01-01T10:00:00Z\n",
       "expected a path (a string), found a date or time", 2, 13, nullptr},
      {"[index]\nhelp = 1\n", "expected true or false, found the integer `1`", 2, 8},
      {"[index]\nremote = 1\n",
       "unknown field `remote`, expected one of `library-paths`, `cache-dir`, `auto-build`, "
       "`help`",
       2, 1},
      {"[compat]\nR = \"4.1\"\n", "unknown field `R`, expected `r` or `roxygen2`", 2, 1},
      {"[compat]\nr = 4.1\n", "expected a string, found the number `4.1`", 2, 5},
      {"[compat]\nr = 2024-01-01\n", "expected a string, found a date or time", 2, 5, nullptr},
      {"compat = true\n", "expected a table, found `true`", 1, 10},
  };
  for (const RejectCase &c : cases) {
    // Puts the TOML text into each failure message; all rows share the assertions below, so the
    // position in the source would not tell which row failed.
    SCOPED_TRACE(c.toml);
    auto direct = load_direct(c.toml);
    // The rows without a direct message are arrays with one element too many. The direct read
    // accepts the surplus element, and the merged table rejects it with an "invalid length"
    // message.
    if (c.message == nullptr) {
      EXPECT_TRUE(direct.has_value()) << display_config_error(direct.error());
    } else {
      // Must stop the test here, since `error()` on the next line may only be asked of a result
      // that holds an error.
      ASSERT_FALSE(direct.has_value());
      EXPECT_EQ(direct.error(), ConfigError(ConfigError::Parse{Path(tree_ / "direct/orvex.toml"),
                                                               c.line, c.column, c.message}));
    }
    auto chained = load_through_extend(c.toml);
    // This happens for dates given where text is wanted, such as `r = 2024-01-01`: an error when
    // read directly, a string once the tables are merged.
    if (c.plain_message == nullptr) {
      EXPECT_TRUE(chained.has_value()) << display_config_error(chained.error());
    } else {
      // Looks at the first character to choose: for "" the direct message is expected again,
      // otherwise the row's own. `lint = 5` gives the same text both ways, `line-ending = 1` does
      // not.
      const std::string plain = *c.plain_message == '\0' ? c.message : c.plain_message;
      ASSERT_FALSE(chained.has_value());
      // The error names the extending file at 1:1, not `base.toml`, although the bad text stands
      // in the base.
      EXPECT_EQ(chained.error(),
                ConfigError(ConfigError::Parse{Path(tree_ / "chained/orvex.toml"), 1, 1, plain}));
    }
  }
}

TEST_F(SchemaTest, AbsentKeysTakeTheBuiltInDefaults) {
  // No text at all, a table without keys and a lone comment must all give the same configuration
  // as one built in code.
  for (const char *toml : {"", "[format]\n", "# only a comment\n"}) {
    SCOPED_TRACE(toml);
    auto config = load_direct(toml);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(*config, Config{});
  }
  // The comparison above would pass for whatever defaults `Config` has, so the values themselves
  // are pinned from here on.
  const Config defaults;
  EXPECT_EQ(defaults.exclude,
            (std::vector<std::string>{".git/", "renv/", "revdep/", "cpp11.R", "RcppExports.R",
                                      "extendr-wrappers.R", "import-standalone-*.R"}));
  EXPECT_EQ(defaults.format, (FormatConfig{80, 2, LineEnding::Auto, true, true}));
  EXPECT_EQ(defaults.index, (IndexConfig{{}, std::nullopt, true, true}));
  // An unset `select` is not the same as an empty one: `select = []` reads as a list that is
  // present and has no entries.
  EXPECT_FALSE(defaults.lint.select.has_value());
  EXPECT_TRUE(defaults.lint.ignore.empty());
  EXPECT_EQ(defaults.lint.rules.undesirable_function.functions.size(), 16u);
  EXPECT_TRUE(defaults.cache);
}

TEST_F(SchemaTest, DefaultListsAreFreshCopies) {
  // `first` is changed after the call, and neither a second call nor a new `Config` may show the
  // eighth entry.
  std::vector<std::string> first = default_exclude_patterns();
  first.push_back("changed");
  EXPECT_EQ(default_exclude_patterns().size(), 7u);
  EXPECT_EQ(Config{}.exclude.size(), 7u);
  FunctionAdvice functions = default_undesirable_functions();
  functions.erase("setwd");
  // `setwd` was erased only from the local map, so a newly built configuration still has advice
  // for it.
  EXPECT_TRUE(advice_for(UndesirableFunctionConfig{}, "setwd").has_value());
}

// Files that read, and what they set.
TEST_F(SchemaTest, ReadsEveryTable) {
  struct Case {
    const char *toml;
    // A plain function pointer, so the lambdas below cannot capture anything and see only the
    // configuration they are given. That lets one check serve both ways of reading.
    void (*check)(const Config &);
  };
  const Case cases[] = {
      {"cache = false\n",
       [](const Config &c) {
         // Starting from the defaults and changing one field makes the comparison also prove that
         // no other setting moved.
         Config expected;
         expected.cache = false;
         EXPECT_EQ(c, expected);
       }},
      {"exclude = [\"revdep/\"]\n",
       [](const Config &c) { EXPECT_EQ(c.exclude, std::vector<std::string>{"revdep/"}); }},
      {"exclude = []\n", [](const Config &c) { EXPECT_TRUE(c.exclude.empty()); }},
      {"extend-exclude = [\"revdep/\", \"\", \"revdep/\"]\n",
       [](const Config &c) {
         // `extend-exclude` is kept in a field of its own and leaves the seven default patterns
         // alone. Its entries stay as written, with the empty one and the repeated one.
         EXPECT_EQ(c.exclude.size(), 7u);
         EXPECT_EQ(c.extend_exclude, (std::vector<std::string>{"revdep/", "", "revdep/"}));
       }},
      {"[format]\nline-width = 120\n",
       [](const Config &c) {
         EXPECT_EQ(c.format, (FormatConfig{120, 2, LineEnding::Auto, true, true}));
       }},
      {"format = [100]\n",
       [](const Config &c) {
         // An array fills the fields of a table by position, and those it does not reach keep
         // their defaults: `[100]` sets the line width only.
         EXPECT_EQ(c.format, (FormatConfig{100, 2, LineEnding::Auto, true, true}));
       }},
      {"format = [100, 4, \"lf\", false, false]\n",
       [](const Config &c) {
         EXPECT_EQ(c.format, (FormatConfig{100, 4, LineEnding::Lf, false, false}));
       }},
      {"[format]\nline-ending = \"native\"\n",
       [](const Config &c) { EXPECT_EQ(c.format.line_ending, LineEnding::Native); }},
      {"[format]\nline-ending = { crlf = {} }\n",
       [](const Config &c) { EXPECT_EQ(c.format.line_ending, LineEnding::Crlf); }},
      {"[format.line-ending]\nlf = []\n",
       [](const Config &c) { EXPECT_EQ(c.format.line_ending, LineEnding::Lf); }},
      {"[index]\nlibrary-paths = [\"~/R\", \"lib\", \"lib\"]\ncache-dir = \"\"\nauto-build = "
       "false\nhelp = false\n",
       [](const Config &c) {
         // Paths are kept as written at this stage: `~` is not expanded, the repeated `lib` stays,
         // and an empty `cache-dir` is a set, empty path and not an absent one.
         EXPECT_EQ(c.index,
                   (IndexConfig{{Path("~/R"), Path("lib"), Path("lib")}, Path(""), false, false}));
       }},
      {"[index]\nlibrary-paths = []\n",
       [](const Config &c) { EXPECT_TRUE(c.index.library_paths.empty()); }},
      {"compat = [\"4.1\"]\n",
       [](const Config &c) {
         EXPECT_EQ(c.compat, (CompatConfig{"4.1", std::nullopt}));
       }},
      {"[lint]\nselect = []\n",
       [](const Config &c) {
         // An ASSERT inside a lambda leaves only the lambda, which is enough here to keep the next
         // line from reading an unset value.
         ASSERT_TRUE(c.lint.select.has_value());
         EXPECT_TRUE(c.lint.select->empty());
       }},
      {"lint = [[\"not-a-rule\"]]\n",
       [](const Config &c) {
         // Rule names are not checked against a list of known rules while reading, so an unknown
         // one passes through.
         EXPECT_EQ(c.lint.select, std::vector<std::string>{"not-a-rule"});
         EXPECT_TRUE(c.lint.ignore.empty());
       }},
      {"[lint]\nselect = [\"b\", \"a\", \"a\", \"\"]\nignore = [\"a\"]\n",
       [](const Config &c) {
         EXPECT_EQ(c.lint.select, (std::vector<std::string>{"b", "a", "a", ""}));
         EXPECT_EQ(c.lint.ignore, std::vector<std::string>{"a"});
       }},
      {"[lint.rules.undesirable-function.extend-functions]\nsapply = \"use `vapply()` for a stable "
       "return type\"\n",
       [](const Config &c) {
         const auto &options = c.lint.rules.undesirable_function;
         EXPECT_EQ(advice_for(options, "sapply"), "use `vapply()` for a stable return type");
         EXPECT_EQ(advice_for(options, "setwd"), "use paths relative to the project root");
         // The 16 default functions plus the one added make 17; the two maps are stored separately
         // and joined only on lookup.
         EXPECT_EQ(options.functions.size() + options.extend_functions.size(), 17u);
       }},
      {"[lint.rules.undesirable-function.extend-functions]\nsetwd = \"never\"\n",
       [](const Config &c) {
         // `setwd` is in both maps here, and the entry from `extend-functions` wins over the
         // default.
         EXPECT_EQ(advice_for(c.lint.rules.undesirable_function, "setwd"), "never");
       }},
      {"[lint.rules.undesirable-function.functions]\nsapply = \"\"\n",
       [](const Config &c) {
         const auto &options = c.lint.rules.undesirable_function;
         // Empty advice still counts as an entry, so the lookup gives "" and not nothing. Setting
         // `functions` replaces the defaults, which is why `setwd` is gone, and names are matched
         // with their case.
         EXPECT_EQ(advice_for(options, "sapply"), "");
         EXPECT_FALSE(advice_for(options, "setwd").has_value());
         EXPECT_FALSE(advice_for(options, "Sapply").has_value());
       }},
      {"[lint.rules.undesirable-function]\nfunctions = {}\nextend-functions = { attach = \"no\" "
       "}\n",
       [](const Config &c) {
         const auto &options = c.lint.rules.undesirable_function;
         EXPECT_EQ(advice_for(options, "attach"), "no");
         EXPECT_FALSE(advice_for(options, "detach").has_value());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.toml);
    auto direct = load_direct(c.toml);
    ASSERT_TRUE(direct.has_value()) << display_config_error(direct.error());
    c.check(*direct);
    auto chained = load_through_extend(c.toml);
    ASSERT_TRUE(chained.has_value()) << display_config_error(chained.error());
    // Cleared because some checks compare the whole `Config`, and the `extend` key of the chained
    // file has no counterpart in what they expect.
    chained->extend.reset();
    c.check(*chained);
  }
}

TEST_F(SchemaTest, DatetimesReadAsTextOnlyThroughExtend) {
  auto chained = load_through_extend(
      "[compat]\nr = 2024-01-01\n[index]\ncache-dir = 1979-05-27T07:32:00.5-07:30\n");
  ASSERT_TRUE(chained.has_value()) << display_config_error(chained.error());
  // The text is the date as written in the file; the longer value below keeps its fraction of a
  // second and its offset too.
  EXPECT_EQ(chained->compat.r, "2024-01-01");
  EXPECT_EQ(chained->index.cache_dir, Path("1979-05-27T07:32:00.5-07:30"));
  auto direct = load_direct("[lint.rules.undesirable-function.functions]\nwhen = 2024-01-01\n");
  ASSERT_FALSE(direct.has_value());
  // A date-time is a one-entry map in the located input, so it passes as a
  // map of advice, and its one value is then no string.
  auto map_of_advice = load_direct("[lint.rules.undesirable-function]\nfunctions = 2024-01-01\n");
  ASSERT_TRUE(map_of_advice.has_value()) << display_config_error(map_of_advice.error());
  // The inner key of the date becomes the function name and the date its advice.
  EXPECT_EQ(advice_for(map_of_advice->lint.rules.undesirable_function, "$__toml_private_datetime"),
            "2024-01-01");
}

TEST_F(SchemaTest, ChecksWidthsAndVersionsAfterReading) {
  struct Case {
    const char *toml;
    // The two width keys are named without their table, as in `line-width`, but the version keys
    // with it, as in `compat.r`.
    const char *key; // nullptr: accepted
    const char *message;
  };
  // Both ends of the range are accepted: 1 and 1000 pass, 0 and 1001 do not. Only one error is
  // reported, with `line-width` ahead of `indent-width` and widths ahead of versions, even when
  // `[compat]` comes first in the file as in the last row.
  const Case cases[] = {
      {"[format]\nline-width = 0\n", "line-width", "must be between 1 and 1000, got 0"},
      {"[format]\nline-width = 1001\n", "line-width", "must be between 1 and 1000, got 1001"},
      {"[format]\nline-width = 1\nindent-width = 1000\n", nullptr, nullptr},
      {"[format]\nline-width = 1000\nindent-width = 1\n", nullptr, nullptr},
      {"[format]\nindent-width = 0\n", "indent-width", "must be between 1 and 1000, got 0"},
      {"[format]\nline-width = 0\nindent-width = 0\n", "line-width",
       "must be between 1 and 1000, got 0"},
      {"[compat]\nr = \"4.1\"\nroxygen2 = \"7.3.2\"\n", nullptr, nullptr},
      {"[compat]\nr = \"four\"\n", "compat.r",
       "`four` is not a version string (expected dot- or dash-separated numbers, e.g. \"4.1\" or "
       "\"7.3.2\")"},
      {"[compat]\nroxygen2 = \"7.x\"\n", "compat.roxygen2",
       "`7.x` is not a version string (expected dot- or dash-separated numbers, e.g. \"4.1\" or "
       "\"7.3.2\")"},
      {"[compat]\nr = \"x\"\n[format]\nline-width = 0\n", "line-width",
       "must be between 1 and 1000, got 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.toml);
    const Path path(tree_ / "direct/orvex.toml");
    auto config = load_direct(c.toml);
    if (c.key == nullptr) {
      EXPECT_TRUE(config.has_value()) << display_config_error(config.error());
      // An accepted row has no error, so it must not reach the lines below.
      continue;
    }
    ASSERT_FALSE(config.has_value());
    // Unlike a `Parse` error, this one carries the key and the file but no line or column.
    EXPECT_EQ(config.error(), ConfigError(ConfigError::Invalid{c.key, path, c.message}));
  }
}

TEST(FormatWidths, CommandLineValuesHaveNoPath) {
  FormatConfig format;
  // The other fields keep their defaults, so the line width is the only value that can fail.
  format.line_width = 0;
  auto checked = check_format_widths(format, std::nullopt);
  ASSERT_FALSE(checked.has_value());
  // With no path given, the message names only the key and the problem.
  EXPECT_EQ(display_config_error(checked.error()),
            "invalid `line-width`: must be between 1 and 1000, got 0");
}

} // namespace
} // namespace orvex::config
