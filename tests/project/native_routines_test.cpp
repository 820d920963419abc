// The R names bound to native routines: the useDynLib reader, the C text
// helpers (comment and directive stripping, comma splitting, entry names),
// the method-table scan, and the bounded walk of `src`, which never opens a
// FIFO or a device and stops at the byte budget and the depth limit.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/project/native_routines.hpp"
#include "tests/cli/cli_test_support.hpp"
#include "tests/project/project_test_support.hpp"

namespace orvex::project {
namespace {

namespace fs = std::filesystem;
using cli::testing::ScratchDirectory;
using testing::kFixtures;
using testing::write;

TEST(NativeRoutinesTest, UseDynLibBindsExplicitNamesAndAsksForRegistration) {
  // Legend: NAMESPACE text, explicit names, registration affixes (none: no
  // registration).
  const struct {
    const char *text;
    SortedNames names;
    std::optional<RegistrationAffixes> registration;
  } cases[] = {
      {"useDynLib(pkg)", {}, std::nullopt},
      {"useDynLib(pkg, a, \"b\", `c d`)", {"a", "b", "c d"}, std::nullopt},
      {"useDynLib(pkg, r_name = c_name, .fixes = \"C_\")", {"r_name"}, std::nullopt},
      {"useDynLib(pkg, .registration = TRUE)", {}, RegistrationAffixes{"", ""}},
      {"useDynLib(pkg, .registration = T, .fixes = \"C_\")", {}, RegistrationAffixes{"C_", ""}},
      {"useDynLib(pkg, .registration = TRUE, .fixes = c(\"pre_\", \"_post\"))",
       {},
       RegistrationAffixes{"pre_", "_post"}},
      {"useDynLib(pkg, .registration = FALSE, .fixes = \"C_\")", {}, std::nullopt},
      // Values are read as their text, quotes removed.
      {"useDynLib(pkg, .registration = \"TRUE\")", {}, RegistrationAffixes{"", ""}},
      // The last registering directive gives the affixes.
      {"useDynLib(a, x)\nuseDynLib(b, .registration = TRUE, .fixes = \"B_\")\n"
       "useDynLib(c, .registration = TRUE, .fixes = \"C_\")",
       {"x"},
       RegistrationAffixes{"C_", ""}},
      {"if (TRUE) {\n  useDynLib(pkg, inner)\n}", {"inner"}, std::nullopt},
      {"export(f)\nimportFrom(stats, lm)\nS3method(print, thing)", {}, std::nullopt},
      // Any other value binds its text as written.
      {"useDynLib(pkg, f(x), .registration = TRUE)", {"f(x)"}, RegistrationAffixes{"", ""}},
      {"", {}, std::nullopt},
  };
  for (const auto &c : cases) {
    const DynLibBindings bindings = read_dynlib_bindings(c.text);
    EXPECT_EQ(bindings.names, c.names) << c.text;
    EXPECT_EQ(bindings.registration, c.registration) << c.text;
  }
}

TEST(NativeRoutinesTest, CommentsAndDirectiveLinesBecomeOneSpace) {
  // Legend: C text, cleaned text.
  const struct {
    const char *text;
    const char *expected;
  } cases[] = {
      {"a /* b */ c", "a   c"},
      {"a // b, c\nd", "a  \nd"},
      {"#include <R.h>\nint x;", " \nint x;"},
      {"  \t#define A 1\nA", "  \t \nA"},
      {"#define A \\\n  continued\nB", " \nB"},
      {"#define A \\ not a continuation\nB", " \nB"},
      {"x # not a directive", "x # not a directive"},
      {"/* c */ #define A", "  #define A"},
      {"\"/* kept */\" '#' \"a\\\"b // kept\"", "\"/* kept */\" '#' \"a\\\"b // kept\""},
      {"\"unterminated // literal", "\"unterminated // literal"},
      {"a /* unterminated", "a  "},
      {"a // to the end", "a  "},
      {"\v#x", "\v#x"},
      {"", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(strip_c_comments_and_directives(c.text), c.expected) << c.text;
  }
}

TEST(NativeRoutinesTest, CommasSplitOnlyOutsideBracketsAndLiterals) {
  // Legend: text, pieces.
  const struct {
    const char *text;
    std::vector<std::string_view> expected;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b,", {"a", "b", ""}},
      {"{\"f\", (DL_FUNC) &f, 2}, {NULL, NULL, 0}",
       {"{\"f\", (DL_FUNC) &f, 2}", " {NULL, NULL, 0}"}},
      {"f(a, b), g[1, 2], h", {"f(a, b)", " g[1, 2]", " h"}},
      {"\"a,b\", 'c,d', e", {"\"a,b\"", " 'c,d'", " e"}},
      {"\"a\\\",b\", c", {"\"a\\\",b\"", " c"}},
      {"x, \"open, never closed", {"x", " \"open, never closed"}},
      {"x, \"ends in an escape\\", {"x", " \"ends in an escape\\"}},
      {"a), b", {"a), b"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(split_top_level_commas(c.text), c.expected) << c.text;
  }
}

TEST(NativeRoutinesTest, EntryNamesComeFromBracedAndMacroEntries) {
  // Legend: table entry, routine name (none: no name).
  const struct {
    const char *entry;
    std::optional<std::string> expected;
  } cases[] = {
      {"{\"fit\", (DL_FUNC) &fit, 2}", "fit"},
      {"  {\"fit\" , (DL_FUNC) &fit, 2}  ", "fit"},
      {"{NULL, NULL, 0}", std::nullopt},
      {"{fit, (DL_FUNC) &fit, 2}", std::nullopt},
      {"CALLDEF(fit, 2)", "fit"},
      {"CALLDEF(\"fit\", 2)", "fit"},
      {"CALLDEF(.dot_name, 2)", ".dot_name"},
      {"CALLDEF(NULL, 0)", std::nullopt},
      {"CALLDEF(2fit, 0)", std::nullopt},
      {"CALLDEF(a-b, 0)", std::nullopt},
      {"CALL DEF(fit, 2)", std::nullopt},
      {"(fit, 2)", std::nullopt},
      {"CALLDEF)(fit", std::nullopt},
      {"fit", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(registration_entry_name(c.entry), c.expected) << c.entry;
  }
}

TEST(NativeRoutinesTest, CStringsLoseTheirQuotesAndEscapes) {
  // Legend: text, contents (none: not a usable string).
  const struct {
    const char *text;
    std::optional<std::string> expected;
  } cases[] = {
      {"\"fit\"", "fit"},      {"\"a\\nb\"", "anb"},        {"\"a\\\"b\"", "a\"b"},
      {"\"\"", std::nullopt},  {"\"", std::nullopt},        {"fit", std::nullopt},
      {"'fit'", std::nullopt}, {"\"fit\\\"", std::nullopt}, {"\"open", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(unquote_c_string(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(c_identifier_name(std::string("quoted"), "raw"), "quoted");
  EXPECT_EQ(c_identifier_name(std::nullopt, "_raw.1"), "_raw.1");
  EXPECT_EQ(c_identifier_name(std::nullopt, "NULL"), std::nullopt);
  EXPECT_EQ(c_identifier_name(std::nullopt, ""), std::nullopt);
  EXPECT_EQ(c_identifier_name(std::nullopt, "&fit"), std::nullopt);
}

TEST(NativeRoutinesTest, OnlyInitialisedMethodTablesRegisterRoutines) {
  // Legend: C source, routines registered.
  const struct {
    const char *source;
    SortedNames expected;
  } cases[] = {
      {"static const R_CallMethodDef CallEntries[] = { {\"fit\", (DL_FUNC) &fit, 2}, "
       "{NULL, NULL, 0} };",
       {"fit"}},
      {"R_CMethodDef c[] = {CALLDEF(c_one, 1), {NULL, NULL, 0}};\n"
       "R_FortranMethodDef f[] = {{\"f_one\", (DL_FUNC) &F77_NAME(f_one), 1}};\n"
       "R_ExternalMethodDef e[] = {{\"e_one\", (DL_FUNC) &e_one, -1}};",
       {"c_one", "e_one", "f_one"}},
      {"/* R_CallMethodDef hidden[] = {{\"hidden\", 0, 0}}; */", {}},
      {"// R_CallMethodDef hidden[] = {{\"hidden\", 0, 0}};", {}},
      {"#if 0\nR_CallMethodDef kept[] = {{\"kept\", 0, 0}};\n#endif", {"kept"}},
      {"R_CallMethodDef *tables(void);\nint x[] = {1};", {}},
      {"void reg(const R_CallMethodDef *defs, int n) { use(\"nope\"); }", {}},
      {"MyR_CallMethodDef x[] = {{\"mine\", 0, 0}};", {}},
      {"R_CallMethodDef_t x[] = {{\"typedef\", 0, 0}};", {}},
      {"R_CallMethodDef x[] = {{\"unclosed\", 0, 0},", {}},
      // A brace inside a literal does not end the table.
      {"R_CallMethodDef x[] = {{\"a}b\", 0, 0}, {'}', 0, 0}, {\"after\", 0, 0}};",
       {"a}b", "after"}},
      // After one table the search goes on from its closing brace.
      {"R_CallMethodDef a[] = {{\"one\", 0, 0}};\nR_CallMethodDef b[] = {{\"two\", 0, 0}};",
       {"one", "two"}},
      // A declaration first, the definition later.
      {"extern const R_CallMethodDef entries[];\nconst R_CallMethodDef entries[] = "
       "{{\"later\", 0, 0}};",
       {"later"}},
      {"R_CallMethodDef", {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(scan_native_source(c.source), c.expected) << c.source;
  }
}

// Table bodies are paired with their closing braces in one pass, so a file
// full of tables that never close is scanned in linear time, not once per
// table to its end.
TEST(NativeRoutinesTest, AFileOfUnclosedTablesIsScannedOnce) {
  std::string source;
  for (int i = 0; i < 100'000; ++i) {
    source += "static const R_CallMethodDef t = {\n";
  }
  EXPECT_TRUE(scan_native_source(source).empty());
  source += "}; static const R_CallMethodDef u[] = {{\"C_f\", (DL_FUNC) &C_f, 1}};\n";
  EXPECT_EQ(scan_native_source(source).size(), 1U);
}

TEST(NativeRoutinesTest, RegisteredRoutinesBecomeNamesOnlyWhenTheNamespaceAsksForRegistration) {
  const SortedNames routines = {"fit", "predict"};
  // Legend: NAMESPACE text, expected R names.
  const struct {
    const char *text;
    SortedNames expected;
  } cases[] = {
      {"useDynLib(pkg, .registration = TRUE, .fixes = \"C_\")", {"C_fit", "C_predict"}},
      {"useDynLib(pkg, helper, .registration = TRUE)", {"fit", "helper", "predict"}},
      {"useDynLib(pkg, helper)", {"helper"}},
      {"export(f)", {}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(package_native_symbols(c.text, routines), c.expected) << c.text;
  }
}

} // namespace
} // namespace orvex::project
