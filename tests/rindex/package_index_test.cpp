// The package file: its exact compact form, what each reader accepts, and
// that names which are not safe never become paths.
#include "src/rindex/package_index.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using orvex::testing::TempDir;

// Builds the record that kHelloJson spells out as text, so the two must change together: the
// writer test compares the serialized form byte for byte, and the reading test compares the parsed
// record with this one. It sets one exported function with a formal, a default and a help page,
// and leaves attaches and help_harvested at their defaults, which is why neither shows up in the
// text. Other tests take a fresh copy and spoil one member, such as the title or the package name,
// to see a write fail.
PackageIndex hello_index() {
  PackageIndex index;
  index.package = SharedText("hello");
  index.version = SharedText("0.1.0");
  index.lib_path = "/usr/lib/R/library";
  index.title = SharedText("Greetings for Everyone");
  index.r_version = SharedText("4.3.1");
  index.harvested_at = 1700000000;
  SymbolEntry greet;
  greet.name = SharedText("greet");
  greet.kind = SymbolKind::Function;
  greet.exported = true;
  greet.formals = std::vector<Formal>{{SharedText("times"), "1"}};
  HelpDoc help;
  help.title = "Print a greeting";
  help.description = "Prints a greeting to the console.";
  help.usage = "greet(times = 1)";
  help.arguments = {{"times", "Number of repetitions."}};
  greet.help = help;
  index.symbols.push_back(greet);
  return index;
}

// The expected bytes, without white space and with members in the order the writer puts them. One
// piece uses the raw string delimiter j because the usage text ends in a parenthesis followed by a
// quote, which would close a plain raw string too early.
constexpr std::string_view kHelloJson =
    R"({"schema_version":4,"package":"hello","version":"0.1.0","lib_path":"/usr/lib/R/library",)"
    R"("title":"Greetings for Everyone","r_version":"4.3.1","harvested_at":1700000000,)"
    R"("symbols":[{"name":"greet","kind":"function","exported":true,)"
    R"("formals":[{"name":"times","default":"1"}],"help":{"title":"Print a greeting",)"
    R"j("description":"Prints a greeting to the console.","usage":"greet(times = 1)",)j"
    R"("arguments":[{"name":"times","description":"Number of repetitions."}]}}]})";

// The smallest file both readers accept, with `extra` spliced in before
// the symbols (which it may replace).
std::string minimal_file(std::string_view members, std::string_view symbols = R"("symbols":[])") {
  // Nothing here adds a separator, so a non-empty `members` must end in its own comma. With
  // "attaches":["stats4"], the text runs from "harvested_at":5, through that member to
  // "symbols":[] and the closing brace. Members are not checked against the fixed ones, so passing
  // "package":"p2", yields a file that names its package twice, which one of the reader cases
  // relies on. Passing `symbols` replaces the whole member, including its key.
  return std::string(R"({"schema_version":4,"package":"p1","version":"1.0","lib_path":"/lib",)") +
         R"("harvested_at":5,)" + std::string(members) + std::string(symbols) + "}";
}

// Compares whole strings, not parsed values, so a change in member order, spacing or the way a
// default is written fails here even when the file would still read back as the same record.
TEST(PackageIndexFile, WritesTheCompactFormInTheOrderOfTheRecord) {
  const CacheResult<std::string> bytes = serialize_package_index(hello_index());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, kHelloJson);
}

TEST(PackageIndexFile, TheExampleReadsBackWholeAndAsASummary) {
  // The ASSERT lines leave the test on failure, so the optional is not dereferenced when parsing
  // gave nothing.
  const std::optional<PackageIndex> full = parse_package_index(kHelloJson);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, hello_index());
  const std::optional<PackageExports> summary = parse_package_exports(kHelloJson);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->package.view(), "hello");
  EXPECT_EQ(summary->version.view(), "0.1.0");
  EXPECT_TRUE(summary->attaches.empty());
  ASSERT_EQ(summary->symbols.size(), 1U);
  // The summary entry is the name and the exported flag alone; the kind, formals and help of the
  // same symbol are in the text but have no place in this view.
  EXPECT_EQ(summary->symbols[0], (ExportEntry{SharedText("greet"), true}));
}

// Each case is written, compared with its exact text, then read back and compared with the record
// it came from. The second half matters because a member left out of the file has to return as the
// same default, and an empty list or help that was present must not come back as absent.
TEST(PackageIndexFile, AbsentAndEmptyMembersAreLeftOutOrWrittenEmpty) {
  struct Case {
    const char *name;
    PackageIndex index;
    std::string expected;
  };
  // Holds just what minimal_file("") spells out: p1, 1.0, /lib and 5. The records below are copies
  // with one feature added, so a difference in the output points to that feature.
  PackageIndex bare;
  bare.package = SharedText("p1");
  bare.version = SharedText("1.0");
  bare.lib_path = "/lib";
  bare.harvested_at = 5;
  SymbolEntry object;
  object.name = SharedText("x");
  object.kind = SymbolKind::Data;

  PackageIndex no_formals = bare;
  no_formals.symbols = {object};
  PackageIndex empty_formals = bare;
  empty_formals.symbols = {object};
  empty_formals.symbols[0].kind = SymbolKind::Function;
  // An empty list is not the same as no list: this one is written as "formals":[], a function
  // known to take no arguments, while the symbol in no_formals has no formals member in its text.
  empty_formals.symbols[0].formals = std::vector<Formal>{};
  PackageIndex no_default = bare;
  no_default.symbols = {object};
  // A formal without a default is written as its name alone, {"name":"x"}, with no null in place
  // of the default.
  no_default.symbols[0].formals = std::vector<Formal>{{SharedText("x"), std::nullopt}};
  PackageIndex empty_help = bare;
  empty_help.symbols = {object};
  empty_help.symbols[0].kind = SymbolKind::Other;
  // Help that is present but has no content is kept as "help":{}, so reading it back gives an
  // empty HelpDoc and not an absent one.
  empty_help.symbols[0].help = HelpDoc{};
  PackageIndex registered = bare;
  registered.symbols = {object};
  registered.symbols[0].kind = SymbolKind::Function;
  registered.symbols[0].exported = true;
  // The flag is written under the shorter key "registered", and only when it is set; the other
  // expected texts have no such member.
  registered.symbols[0].registered_method = true;
  PackageIndex attaches = bare;
  attaches.attaches = {SharedText("stats4"), SharedText("grid")};
  PackageIndex without_help = bare;
  // False is the value that has to be written, since a file without the member reads as true. The
  // other cases leave it at true and expect no help_harvested in their text.
  without_help.help_harvested = false;
  PackageIndex escapes = bare;
  // Mixes characters JSON must escape (tab, quote, backslash, control character 1) with ones it
  // may leave alone (DEL and a two-byte UTF-8 letter). The space after \x01 and \x7f also ends
  // each hex escape, which would otherwise take in any hex digits that follow.
  escapes.title = SharedText("tab\there \"q\" \\ \x01 \x7f caf\xc3\xa9");

  // The expected texts also fix where optional members go: attaches and help_harvested stand after
  // harvested_at and before symbols, the place where minimal_file puts `members`.
  const Case cases[] = {
      {"no symbols", bare, minimal_file("")},
      {"a symbol without formals", no_formals,
       minimal_file("", R"("symbols":[{"name":"x","kind":"data","exported":false}])")},
      {"a function without arguments", empty_formals,
       minimal_file("", R"("symbols":[{"name":"x","kind":"function","exported":false,)"
                        R"("formals":[]}])")},
      {"a formal without a default", no_default,
       minimal_file("", R"("symbols":[{"name":"x","kind":"data","exported":false,)"
                        R"("formals":[{"name":"x"}]}])")},
      {"an empty help", empty_help,
       minimal_file("", R"("symbols":[{"name":"x","kind":"other","exported":false,"help":{}}])")},
      {"a method only registered", registered,
       minimal_file("", R"("symbols":[{"name":"x","kind":"function","exported":true,)"
                        R"("registered":true}])")},
      {"attaches", attaches, minimal_file(R"("attaches":["stats4","grid"],)")},
      {"a harvest without help", without_help, minimal_file(R"("help_harvested":false,)")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CacheResult<std::string> bytes = serialize_package_index(c.index);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, c.expected);
    const std::optional<PackageIndex> back = parse_package_index(*bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.index);
  }

  // Checked apart from the table because only the title is of interest: the search is for that one
  // member, and the reading back below covers the rest of the record.
  const CacheResult<std::string> escaped = serialize_package_index(escapes);
  ASSERT_TRUE(escaped.has_value());
  EXPECT_NE(escaped->find(R"("title":"tab\there \"q\" \\ \u0001 )"
                          "\x7f caf\xc3\xa9\""),
            std::string::npos)
      << *escaped;
  EXPECT_EQ(parse_package_index(*escaped), escapes);
}

TEST(PackageIndexFile, TextThatIsNotUtf8FailsAsASerializationError) {
  PackageIndex index = hello_index();
  // The byte 0xff cannot occur anywhere in UTF-8. It sits deep inside a symbol's help, so the
  // failure has to travel from a nested member up to the result of the whole call.
  index.symbols[0].help->usage = "greet(\xff)";
  const CacheResult<std::string> bytes = serialize_package_index(index);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().kind(), CacheErrorKind::Serialization);
  EXPECT_TRUE(bytes.error().to_string().starts_with("cache (de)serialization error: "));
}

// What each reader makes of a file: the full record or the summary view.
TEST(PackageIndexFile, ReadersAcceptAndRefuseByTheirOwnMembers) {
  // `full` is whether parse_package_index accepts the text and `summary` whether
  // parse_package_exports does. They differ where a member that only the full record keeps is
  // missing or has the wrong type: a file without lib_path is no full record, yet still lists its
  // exports.
  struct Case {
    const char *name;
    std::string text;
    bool full;
    bool summary;
  };
  const std::string symbol = R"("symbols":[{"name":"f","kind":"function","exported":true}])";
  // Three kinds of outcome are mixed here. Broken JSON, a wrong schema version or a bad member
  // that both views need refuses both readers. A well-formed but wrong member that only the full
  // record keeps, such as a title of 7 or an unknown kind, refuses that reader alone. Unknown
  // members are accepted by both, even twice, while a known one given twice refuses each reader
  // that keeps it. The harvested_at of 18446744073709551616 is 2 to the power 64, one more than an
  // unsigned 64-bit integer can hold.
  const Case cases[] = {
      {"minimal", minimal_file(""), true, true},
      {"white space around the object", " \n\t" + minimal_file("") + "\r\n ", true, true},
      {"text after the object", minimal_file("") + " x", false, false},
      {"a second object after it", minimal_file("") + "{}", false, false},
      {"cut short", minimal_file("").substr(0, 40), false, false},
      {"empty", "", false, false},
      {"an array", "[3]", false, false},
      {"schema version 2",
       R"({"schema_version":2,"package":"p1","version":"1.0","lib_path":"/l","harvested_at":1,)"
       R"("symbols":[]})",
       false, false},
      {"schema version as text",
       R"({"schema_version":"3","package":"p1","version":"1.0","lib_path":"/l","harvested_at":1,)"
       R"("symbols":[]})",
       false, false},
      {"schema version 3.0",
       R"({"schema_version":4.0,"package":"p1","version":"1.0","lib_path":"/l","harvested_at":1,)"
       R"("symbols":[]})",
       false, false},
      {"no lib_path",
       R"({"schema_version":4,"package":"p1","version":"1.0","harvested_at":1,)"
       R"("symbols":[]})",
       false, true},
      {"no harvested_at",
       R"({"schema_version":4,"package":"p1","version":"1.0","lib_path":"/l",)"
       R"("symbols":[]})",
       false, true},
      {"negative harvested_at",
       R"({"schema_version":4,"package":"p1","version":"1.0","lib_path":"/l","harvested_at":-1,)"
       R"("symbols":[]})",
       false, true},
      {"harvested_at beyond 64 bits",
       R"({"schema_version":4,"package":"p1","version":"1.0","lib_path":"/l",)"
       R"("harvested_at":18446744073709551616,"symbols":[]})",
       false, true},
      {"no symbols member",
       R"({"schema_version":4,"package":"p1","version":"1.0","lib_path":"/l","harvested_at":1})",
       false, false},
      {"no package",
       R"({"schema_version":4,"version":"1.0","lib_path":"/l","harvested_at":1,"symbols":[]})",
       false, false},
      {"null attaches", minimal_file(R"("attaches":null,)"), false, false},
      {"attaches of numbers", minimal_file(R"("attaches":[1],)"), false, false},
      {"null title", minimal_file(R"("title":null,"r_version":null,)"), true, true},
      {"numeric title", minimal_file(R"("title":7,)"), false, true},
      {"package twice", minimal_file(R"("package":"p2",)"), false, false},
      {"an unknown member twice", minimal_file(R"("extra":1,"extra":{"a":[1,2]},)"), true, true},
      {"unknown members of any value", minimal_file(R"("x":{"y":[null,true,{"z":"w"}]},)"), true,
       true},
      {"a capitalised kind",
       minimal_file("", R"("symbols":[{"name":"f","kind":"Function",)"
                        R"("exported":true}])"),
       false, true},
      {"an unknown kind",
       minimal_file("", R"("symbols":[{"name":"f","kind":"closure","exported":true}])"), false,
       true},
      {"a symbol without kind", minimal_file("", R"("symbols":[{"name":"f","exported":true}])"),
       false, true},
      {"a symbol without exported", minimal_file("", R"("symbols":[{"name":"f","kind":"data"}])"),
       false, false},
      {"exported as a number",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","exported":1}])"), false, false},
      {"a symbol with unknown members",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","exported":true,"srcref":[1]}])"),
       true, true},
      {"a kind twice (skipped by the summary)",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","kind":"data","exported":true}])"),
       false, true},
      {"a default of null",
       minimal_file("", R"("symbols":[{"name":"f","kind":"function","exported":true,)"
                        R"("formals":[{"name":"x","default":null,"extra":0}]}])"),
       true, true},
      {"null formals",
       minimal_file("", R"("symbols":[{"name":"f","kind":"function",)"
                        R"("exported":true,"formals":null}])"),
       true, true},
      {"a formal without a name",
       minimal_file("", R"("symbols":[{"name":"f","kind":"function","exported":true,)"
                        R"("formals":[{"default":"1"}]}])"),
       false, true},
      {"help arguments of null",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","exported":true,)"
                        R"("help":{"arguments":null}}])"),
       false, true},
      {"a help argument without a description",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","exported":true,)"
                        R"("help":{"arguments":[{"name":"x"}]}}])"),
       false, true},
      {"help of null",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","exported":true,)"
                        R"("help":null}])"),
       true, true},
      {"help as text",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","exported":true,)"
                        R"("help":"x"}])"),
       false, true},
      {"help_harvested as text", minimal_file(R"("help_harvested":"no",)"), false, true},
      {"a string that is not UTF-8", minimal_file("\"title\":\"\xff\","), false, false},
      {"a symbol", minimal_file("", symbol), true, true},
      // A member neither reader keeps is still read: malformed JSON in it
      // refuses the file.
      {"an unknown member with a trailing comma", minimal_file(R"("extra":[1,2,],)"), false, false},
      {"an unknown member with a bare word", minimal_file(R"("extra":{"a":nul},)"), false, false},
      {"an unknown member with a bad number", minimal_file(R"("extra":01,)"), false, false},
      {"an unknown member with a bad escape", minimal_file(R"("extra":"\q",)"), false, false},
      {"an unknown member deeply nested and well formed",
       minimal_file(R"("extra":[[[{"a":[true,false,null,-1.5e3,"\u00e9"]}]]],)"), true, true},
      {"a skipped symbol member that is not JSON",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","exported":true,"srcref":[1,}]}])"),
       false, false},
      {"a skipped help with a bare word",
       minimal_file("", R"("symbols":[{"name":"f","kind":"data","exported":true,)"
                        R"("help":{"title":"t","usage":nope}}])"),
       false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The text is printed along with a failure, since the case name alone does not show what
    // minimal_file put together.
    EXPECT_EQ(parse_package_index(c.text).has_value(), c.full) << c.text;
    EXPECT_EQ(parse_package_exports(c.text).has_value(), c.summary) << c.text;
  }
}

TEST(PackageIndexFile, MissingMembersReadAsTheirDefaults) {
  // The null title, the null default and the empty help are present in the text, while r_version,
  // attaches and help_harvested are missing. Null and missing are meant to end up alike for the
  // optional members.
  const std::optional<PackageIndex> index = parse_package_index(minimal_file(
      R"("title":null,)", R"("symbols":[{"name":"f","kind":"function","exported":false,)"
                          R"("formals":[{"name":"x","default":null}],"help":{}}])"));
  ASSERT_TRUE(index.has_value());
  EXPECT_FALSE(index->title.has_value());
  EXPECT_FALSE(index->r_version.has_value());
  EXPECT_TRUE(index->attaches.empty());
  // The one default that is true: a file that says nothing about help counts as harvested with
  // help, which lets the writer leave the member out in the usual case.
  EXPECT_TRUE(index->help_harvested);
  ASSERT_EQ(index->symbols.size(), 1U);
  const SymbolEntry &symbol = index->symbols[0];
  ASSERT_TRUE(symbol.formals.has_value());
  ASSERT_EQ(symbol.formals->size(), 1U);
  EXPECT_FALSE((*symbol.formals)[0].default_value.has_value());
  // An empty help object stays a present help with nothing in it, unlike "help":null, which a
  // reader also accepts.
  ASSERT_TRUE(symbol.help.has_value());
  EXPECT_EQ(*symbol.help, HelpDoc{});
}

// The package and version become part of a file name, so anything that could leave the index
// directory or make an odd name has to yield no path at all, not a cleaned-up one.
TEST(PackageIndexFile, PathsComeOnlyFromSafeNamesAndVersions) {
  struct Case {
    std::string_view package;
    std::string_view version;
    bool has_path;
  };
  // Versions are numbers joined by single dots or dashes, so 1.14-8 passes, while an empty
  // version, a doubled, leading or trailing dot, a letter as in 1.0-rc1, or a final newline does
  // not. Names of one letter and names with non-ASCII letters are refused too. The explicit length
  // 4 keeps the NUL and the c after it in the view; without it the view would end at ab.
  const Case cases[] = {
      {"hello", "0.1.0", true},
      {"data.table", "1.14-8", true},
      {"R6", "2", true},
      {"../x", "1.0", false},
      {"a/b", "1.0", false},
      {"x", "1.0", false},
      {"hello", "", false},
      {"hello", "1..0", false},
      {"hello", ".1", false},
      {"hello", "1.0.", false},
      {"hello", "1.0/../..", false},
      {"hello", "1.0\n", false},
      {"hello", "1.0-rc1", false},
      {"hello", "1,0", false},
      {std::string_view("ab\0c", 4), "1", false},
      {"h\xc3\xa9llo", "1", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.package) + "@" + std::string(c.version));
    // The path is only computed, so /cache need not exist on the machine that runs the test.
    const std::optional<Path> path = package_index_path(Path("/cache"), c.package, c.version);
    EXPECT_EQ(path.has_value(), c.has_path);
    if (path) {
      EXPECT_EQ(path->str(), "/cache/index/v4/" + std::string(c.package) + "@" +
                                 std::string(c.version) + ".json");
    }
  }
}

TEST(PackageIndexFile, PlainPathSegments) {
  struct Case {
    std::string_view segment;
    bool plain;
  };
  // This check is looser than the one for package names: it refuses separators of either slant,
  // control characters, DEL, the empty segment and exactly "." and "..", but lets through "..."
  // and UTF-8 letters. The length 3 keeps the embedded NUL inside the view.
  const Case cases[] = {
      {"a@1.0.json", true},  {"", false},
      {".", false},          {"..", false},
      {"a/b", false},        {"a\\b", false},
      {"a\tb", false},       {std::string_view("a\0b", 3), false},
      {"a\x7f", false},      {"...", true},
      {"caf\xc3\xa9", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(is_plain_path_segment(c.segment), c.plain) << c.segment;
  }
}

TEST(PackageIndexFile, WritingCreatesTheIndexDirectoryAndReplacesTheFileWhole) {
  TempDir cache;
  // Neither deep nor cache exists yet, so the first write has to create the missing parents as
  // well as the index directory.
  const Path root(cache.path() + "/deep/cache");
  PackageIndex index = hello_index();
  ASSERT_TRUE(write_package_index(root, index).has_value());
  EXPECT_EQ(read_package_index(root, "hello", "0.1.0"), index);

  // Package and version stay the same, so the second write goes to the same path. Its content is
  // shorter, and leftovers of the first file would either break the JSON or bring the old symbol
  // back.
  index.symbols.clear();
  index.attaches = {SharedText("stats4")};
  ASSERT_TRUE(write_package_index(root, index).has_value());
  const std::optional<PackageIndex> back = read_package_index(root, "hello", "0.1.0");
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->symbols.empty());
  const std::optional<PackageExports> summary = read_package_exports(root, "hello", "0.1.0");
  ASSERT_TRUE(summary.has_value());
  ASSERT_EQ(summary->attaches.size(), 1U);
  EXPECT_EQ(summary->attaches[0].view(), "stats4");

  // Nothing but the one package file is left in the directory.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(index_dir(root).fs())) {
    names.push_back(entry.path().filename().string());
  }
  // A temporary file left behind by either write would add a name here. With a single entry
  // expected, the unspecified order of directory_iterator does not matter.
  EXPECT_EQ(names, std::vector<std::string>{"hello@0.1.0.json"});
}

TEST(PackageIndexFile, ReadersDoNotCompareTheNameInsideTheFile) {
  TempDir cache;
  const Path root(cache.path());
  ASSERT_TRUE(write_package_index(root, hello_index()).has_value());
  // Both names are valid, so the paths can be dereferenced without a check, and the directory for
  // the target exists because the write above made it.
  std::filesystem::rename(package_index_path(root, "hello", "0.1.0")->fs(),
                          package_index_path(root, "other", "9.9")->fs());
  const std::optional<PackageIndex> index = read_package_index(root, "other", "9.9");
  ASSERT_TRUE(index.has_value());
  // The file is found by its path alone; a caller that needs the inner name to agree with the one
  // it asked for has to compare them itself.
  EXPECT_EQ(index->package.view(), "hello");
}

TEST(PackageIndexFile, UnsafeNamesAreRefusedByTheWriterAndAbsentToTheReaders) {
  TempDir cache;
  const Path root(cache.path());
  PackageIndex index = hello_index();
  index.package = SharedText("../../escape");
  const CacheResult<void> written = write_package_index(root, index);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), CacheErrorKind::InvalidName);
  EXPECT_EQ(
      written.error().to_string(),
      R"(invalid package name or version for the index: package "../../escape" version "0.1.0")");
  // The refusal comes before anything touches the disk: not even the index directory was created.
  EXPECT_FALSE(std::filesystem::exists(index_dir(root).fs()));
  // The readers return an optional, so a name that can have no path looks the same to the caller
  // as a package that was never written. Here one call has a bad package and the other a bad
  // version.
  EXPECT_FALSE(read_package_index(root, "../../escape", "0.1.0").has_value());
  EXPECT_FALSE(read_package_exports(root, "hello", "../0.1.0").has_value());
}

TEST(PackageIndexFile, MissingAndUnreadableFilesAreAbsent) {
  TempDir cache;
  const Path root(cache.path());
  EXPECT_FALSE(read_package_index(root, "hello", "0.1.0").has_value());
  // A directory where the file should be.
  std::filesystem::create_directories(package_index_path(root, "hello", "0.1.0")->fs());
  // The path exists but cannot be read as a file, and this too gives an absent record rather than
  // an exception or an empty one.
  EXPECT_FALSE(read_package_index(root, "hello", "0.1.0").has_value());
  EXPECT_FALSE(read_package_exports(root, "hello", "0.1.0").has_value());
}

TEST(PackageIndexFile, AFailedWriteKeepsTheFileThatWasThere) {
  TempDir cache;
  const Path root(cache.path());
  ASSERT_TRUE(write_package_index(root, hello_index()).has_value());
  // Keeps the package and version of the good record, so both writes aim at one path. A writer
  // that emptied the file before it had the new bytes would lose the old record at this point.
  PackageIndex broken = hello_index();
  broken.title = SharedText("\xff");
  EXPECT_FALSE(write_package_index(root, broken).has_value());
  EXPECT_EQ(read_package_index(root, "hello", "0.1.0"), hello_index());
}

} // namespace
} // namespace orvex::rindex
