// The help of one name: the sections a page contributes, the title of the
// topic table, and what is left when the table, the database or a record
// fails, with the debug records that say why.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "marlet/help_db.hpp"
#include "marlet/lazy_load.hpp"
#include "orvex-base/log.hpp"
#include "src/rindex/base_primitives.hpp"
#include "src/rindex/help_harvest.hpp"
#include "tests/rindex/rd_help_support.hpp"
#include "tests/support/rds_writer.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

using namespace orvex::rindex::test;
namespace rds = orvex::test::rds;

/// How the source holds the package's help pages.
enum class Database { Help, BareLazyLoad, None };

/// One row of the topic table: its alias, its Title cell (none: NA) and
/// its File cell (none: no such column).
struct Topic {
  std::string alias;
  // An unset title becomes a missing cell, while an empty string stays a text cell. The harvest
  // tells the two apart: only the missing one lets the page's own title through.
  std::optional<std::string> title;
  std::optional<std::string> file;
};

/// A stored page of `sections`, as R's Rd parser leaves it.
std::string page(std::vector<Node> sections) {
  // The position of a section in this list is the number that the log later shows as
  // `TopLevel(n)`, counted from zero, so inserting a section in a test's page shifts the paths
  // that test expects.
  return rds::serialize(
      Node::list(std::move(sections)).attr("class", Node::strings({"Rd"})).object());
}

// GoogleTest builds a fresh fixture for every test, so each test has its own directory. Within one
// test, every call of `source` writes the same `pkg` files again, and a source made earlier in
// that test then shares its paths with the new records.
class HelpHarvestTest : public ::testing::Test {
protected:
  /// A source over a database of `records` (key and serialisation) and a
  /// table of `topics`.
  HelpSource source(const std::vector<Topic> &topics,
                    const std::vector<std::pair<std::string, std::string>> &records,
                    Database database = Database::Help) {
    HelpSource source;
    // The path is set for every kind of database because the debug records begin with it; the
    // tests build their expected prefix from this field.
    source.data_file = dir_.path() + "/pkg.rdb";
    marlet::HelpTopics table;
    for (const Topic &topic : topics) {
      // The row number is taken before the row is pushed, so `rows.size()` is the index the new
      // row is about to get: 0 for the first topic, 1 for the second.
      table.alias_rows.emplace(topic.alias, table.rows.size());
      table.rows.push_back(marlet::TopicRow{
          marlet::TopicCell::of_text(topic.alias),
          topic.title ? marlet::TopicCell::of_text(*topic.title) : marlet::TopicCell::missing(),
          topic.file ? marlet::TopicCell::of_text(*topic.file) : marlet::TopicCell::absent(),
          {topic.alias}});
    }
    source.topics = std::move(table);
    // The files are written for `Database::None` too; what sets that case apart is that
    // `help_database` stays unset below. The path prefix has no extension, and the index and data
    // files opened next are the `.rdx` and `.rdb` beside it.
    rds::write_lazy_load_db(dir_.path() + "/pkg", records);
    const Path index(dir_.path() + "/pkg.rdx");
    const Path data(source.data_file);
    if (database == Database::Help) {
      auto help = marlet::open_help_database(index, data);
      // An `ASSERT_` macro would not compile here because it returns without a value from a
      // function that must return a source.
      EXPECT_TRUE(help.has_value()) << help.error().message();
      source.help_database = std::move(*help);
    } else if (database == Database::BareLazyLoad) {
      // The same two files are opened as a plain lazy-load database, which puts the other
      // alternative into `help_database` and so sends the harvest down its second way of fetching
      // a record.
      auto lazy = marlet::open_lazy_load_db(index, data);
      EXPECT_TRUE(lazy.has_value()) << lazy.error().message();
      source.help_database = std::move(*lazy);
    }
    return source;
  }

  /// The help of a one-page package whose alias "f" has no table title.
  std::optional<HelpDoc> harvest_page(std::vector<Node> sections, Database database) {
    // With a missing table title, any title in the result must come from the page itself, and a
    // page that contributes nothing gives no help at all. The record's key "f" is the file name of
    // `man/f.Rd` without directory and extension.
    return harvest_help_topic(
        source({{"f", std::nullopt, "man/f.Rd"}}, {{"f", page(std::move(sections))}}, database),
        "f");
  }

  // Held by the fixture so that the database files outlast `source` and are still there when a
  // test harvests from them.
  orvex::testing::TempDir dir_;
};

/// The help debug records written while `work` runs, each line from its
/// level on (the time stamp before it dropped).
template <typename Work> std::string debug_records(Work work) {
  // The filter has to be in place before `work` runs, and is replaced again after it, so that a
  // later test in the same process does not inherit the debug level.
  // `NothingIsLoggedWhenDebugRecordsAreOff` depends on that.
  log::install(log::Filter::parse("orvex::rindex::harvest=debug"), log::Style::Never);
  ::testing::internal::CaptureStderr();
  work();
  const std::string written = ::testing::internal::GetCapturedStderr();
  log::install(log::Filter::parse(""), log::Style::Never);
  std::string records;
  std::size_t start = 0;
  while (start < written.size()) {
    std::size_t end = written.find('\n', start);
    // Each line keeps its line feed, so expected text can pin the end of a record; a last line
    // without one runs to the end of the text. For "ab\ncd" the ends are 3 and then 5.
    end = end == std::string::npos ? written.size() : end + 1;
    const std::string_view line = std::string_view(written).substr(start, end - start);
    const std::size_t level = line.find("DEBUG ");
    // A line without the level marker is kept whole instead of being dropped, so unexpected output
    // still shows up in an exact comparison.
    records += level == std::string_view::npos ? line : line.substr(level);
    start = end;
  }
  return records;
}

// Arguments stand in the order title, description, usage, argument list. An unset part means the
// page gave nothing for it, which differs from an empty string.
HelpDoc doc(std::optional<std::string> title, std::optional<std::string> description,
            std::optional<std::string> usage, std::vector<HelpArg> arguments = {}) {
  return HelpDoc{std::move(title), std::move(description), std::move(usage), std::move(arguments)};
}

// The cases pin how repeated sections combine. For titles and descriptions the last section
// decides, even if it renders to nothing or cannot be used: "One" followed by a blank title leaves
// no title, but an unusable title followed by "T" gives "T". Arguments sections add up instead,
// and one unusable section, first or second, discards the arguments of both. Other parts of the
// page survive such a failure.
TEST_F(HelpHarvestTest, EachSectionGivesItsPartOfTheHelp) {
  const struct {
    const char *what;
    std::vector<Node> sections;
    // Unset when no part is left, as with a usage of line feeds only. An argument whose name
    // renders to nothing is dropped, but one without a description stays with an empty text.
    std::optional<HelpDoc> help;
  } cases[] = {
      {"a title on one line",
       {tagged("\\name", {text("f")}),
        tagged("\\title", {text("Fit\n  a "), tagged("\\emph", {text("Model")})})},
       doc("Fit a *Model*", std::nullopt, std::nullopt)},
      {"the second of two titles",
       {tagged("\\title", {text("One")}), tagged("\\title", {text("Two")})},
       doc("Two", std::nullopt, std::nullopt)},
      {"a second title that renders to nothing",
       {tagged("\\title", {text("One")}), tagged("\\title", {text(" \n ")}),
        tagged("\\usage", {rcode("f()")})},
       doc(std::nullopt, std::nullopt, "f()")},
      {"description paragraphs",
       {tagged("\\description",
               {text("\n  First line\n  goes on.\n\n  Second "), tagged("\\code", {rcode("x")}),
                text(" and a DOI: "), tagged("\\doi", {text("10.1/x")}), text(".\n")})},
       doc(std::nullopt, "First line goes on.\n\nSecond `x` and a DOI: 10.1/x.", std::nullopt)},
      {"usage between its outer line feeds",
       {tagged("\\usage", {rcode("\n  f(x, "), tagged("\\dots", {}), rcode(")  \n\n")})},
       doc(std::nullopt, std::nullopt, "  f(x, ...)  ")},
      {"usage with a method",
       {tagged("\\usage",
               {rcode("\n"), tagged("\\method", {group({text("print")}), group({text("lm")})}),
                rcode("(x)\n")})},
       doc(std::nullopt, std::nullopt, "## S3 method for class 'lm'\nprint(x)")},
      {"comments in every section",
       {tagged("\\title", {text("T "), comment("% draft"), text("\n")}),
        tagged("\\description", {text("Uses "), tagged("\\R", {}), text(".\n"),
                                 comment("% print.default() -->"), text("\nMore.")}),
        tagged("\\usage", {rcode("\n"), comment("% print.default() -->"), rcode("\nf(x)\n")}),
        tagged("\\arguments",
               {item({text("x")}, {text("a "), comment("% hidden"), text("value")})})},
       doc("T", "Uses R.\n\nMore.", "f(x)", {{"x", "a value"}})},
      {"usage of line feeds only", {tagged("\\usage", {rcode("\n\n")})}, std::nullopt},
      {"arguments in order",
       {tagged("\\arguments",
               {text("\n"),
                item({text("x")}, {text("a "), tagged("\\code", {rcode("y")}), text(" b")}),
                comment("% between"), text("\n"),
                item({tagged("\\code", {rcode("n")})}, {text("first\n\nsecond")})})},
       doc(std::nullopt, std::nullopt, std::nullopt,
           {{"x", "a `y` b"}, {"`n`", "first\n\nsecond"}})},
      {"items without a name or without a description",
       {tagged("\\arguments",
               {item({text(" \n ")}, {text("dropped")}),
                item({tagged("\\dots", {})}, {text("the dots")}), tagged("\\item", {}),
                item({text("y")}, {}), tagged("\\item", {group({text("z")})})})},
       doc(std::nullopt, std::nullopt, std::nullopt, {{"...", "the dots"}, {"y", ""}, {"z", ""}})},
      {"two arguments sections",
       {tagged("\\arguments", {item({text("a")}, {text("A")})}),
        tagged("\\details", {text("skipped")}),
        tagged("\\arguments", {item({text("b")}, {text("B")})})},
       doc(std::nullopt, std::nullopt, std::nullopt, {{"a", "A"}, {"b", "B"}})},
      {"only other sections",
       {tagged("\\name", {text("f")}), tagged("\\alias", {text("f")}),
        tagged("\\details", {text("d")}), tagged("\\examples", {rcode("f()")}), text("\n")},
       std::nullopt},
      {"a generic node in the title",
       {tagged("\\title", {text("T "), unsupported("\\emph", {text("x")})}),
        tagged("\\usage", {rcode("f()")})},
       doc(std::nullopt, std::nullopt, "f()")},
      {"a usable title after an unusable one",
       {tagged("\\title", {unsupported("\\emph", {})}), tagged("\\title", {text("T")})},
       doc("T", std::nullopt, std::nullopt)},
      {"an unusable description after a usable one",
       {tagged("\\description", {text("D")}),
        tagged("\\description", {group({unsupported("\\x", {})})}), tagged("\\title", {text("T")})},
       doc("T", std::nullopt, std::nullopt)},
      {"an unusable first arguments section",
       {tagged("\\arguments", {item({text("a")}, {unsupported("\\code", {})})}),
        tagged("\\arguments", {item({text("b")}, {text("B")})}), tagged("\\title", {text("T")})},
       doc("T", std::nullopt, std::nullopt)},
      {"an unusable second arguments section",
       {tagged("\\arguments", {item({text("a")}, {text("A")})}),
        tagged("\\arguments", {unsupported("\\item", {})}), tagged("\\title", {text("T")})},
       doc("T", std::nullopt, std::nullopt)},
  };
  // Both kinds of database must give the same help for the same page. The sections are passed by
  // value, so the second round starts from untouched cases.
  for (const Database database : {Database::Help, Database::BareLazyLoad}) {
    for (const auto &test : cases) {
      EXPECT_EQ(harvest_page(test.sections, database), test.help)
          << test.what << (database == Database::Help ? "" : " (bare database)");
    }
  }
}

// The pages are built so that a wrong choice would show. "aaa" also calls `length(y)` and comes
// first in the table, so taking the first caller instead of the own page would give `length` the
// formal `y`. Likewise `max` calls `seq_len(length.out)`, but "aaa" precedes it, so `seq_len` must
// get `n`.
TEST_F(HelpHarvestTest, APrimitiveTakesItsOwnPageElseTheFirstPageThatCallsIt) {
  const auto usage_page = [](const std::string &usage) {
    return page({tagged("\\usage", {rcode(usage)})});
  };
  // `seq_len` has no page of its own: the first page calling it, in the
  // table's order, is one that no wanted name is an alias of.
  const HelpSource help =
      source({{"aaa", "A", "man/aaa.Rd"},
              {"length", "Length", "man/length.Rd"},
              {"max", "Max", "man/max.Rd"},
              {"mean", "Mean", "man/mean.Rd"}},
             {{"aaa", usage_page("seq_len(n)\nlength(y)")},
              {"length", usage_page("length(x)")},
              {"max", usage_page("max(..., na.rm = FALSE)\nseq_len(length.out)")},
              {"mean", usage_page("mean(x, ...)")}});
  // A name that already has code gets no entry from the help, although "mean" is wanted and has a
  // page with a usage.
  const std::vector<std::string> code_names = {"mean"};
  const std::vector<SymbolEntry> entries =
      harvest_base_primitives(help, {"length", "max", "mean", "seq_len", "[<-"}, code_names, true);
  std::vector<std::string> shown;
  for (const SymbolEntry &entry : entries) {
    // Each entry is flattened to "name title: formals", so one comparison covers the order of
    // entries, the page chosen and the formals. The title can be read without a check because
    // every row of this table has one.
    std::string text =
        fmt::format("{} {}:", entry.name.view(), entry.help ? *entry.help->title : "");
    for (const Formal &formal : entry.formals.value_or(std::vector<Formal>())) {
      text += " " + std::string(formal.name.view());
    }
    shown.push_back(text);
  }
  // Of the five wanted names, "mean" is left out as a code name and "[<-" because no page shows a
  // usage of it.
  EXPECT_EQ(shown,
            (std::vector<std::string>{"length Length: x", "max Max: ... na.rm", "seq_len A: n"}));
}

TEST_F(HelpHarvestTest, TheTableTitleWinsAsItStands) {
  const std::string pages =
      page({tagged("\\title", {text("Page title")}), tagged("\\usage", {rcode("f()")})});
  // All three aliases point to the same file, and the only record is stored under "f". So "g" and
  // "h" find their usage through the File cell, not through their alias.
  const HelpSource help = source(
      {{"f", "Table  title ", "man/f.Rd"}, {"g", "", "man/f.Rd"}, {"h", std::nullopt, "man/f.Rd"}},
      {{"f", pages}});
  // The double and trailing spaces survive: a table title is not folded the way a page title is.
  EXPECT_EQ(harvest_help_topic(help, "f"), doc("Table  title ", std::nullopt, "f()"));
  // An empty title in the table is still a title and hides the one on the page.
  EXPECT_EQ(harvest_help_topic(help, "g"), doc("", std::nullopt, "f()"));
  EXPECT_EQ(harvest_help_topic(help, "h"), doc("Page title", std::nullopt, "f()"));
}

TEST_F(HelpHarvestTest, WithoutAPageOnlyTheTableTitleIsLeft) {
  const std::vector<std::pair<std::string, std::string>> records = {
      {"f", page({tagged("\\usage", {rcode("f()")})})}};
  const std::vector<Topic> topics = {{"f", "F", "man/f.Rd"},
                                     {"nofile", "No file", std::nullopt},
                                     {"untitled", std::nullopt, std::nullopt}};
  // The first source has no database, so the second call of `source` writing the same files again
  // does not affect it.
  const HelpSource without_database = source(topics, records, Database::None);
  EXPECT_EQ(harvest_help_topic(without_database, "f"), doc("F", std::nullopt, std::nullopt));
  EXPECT_EQ(harvest_help_topic(without_database, "untitled"), std::nullopt);
  const HelpSource with_database = source(topics, records);
  EXPECT_EQ(harvest_help_topic(with_database, "f"), doc("F", std::nullopt, "f()"));
  // Without a File cell there is no record to look up, even though the database is open, so the
  // title is all that remains.
  EXPECT_EQ(harvest_help_topic(with_database, "nofile"),
            doc("No file", std::nullopt, std::nullopt));
  // With neither title nor page the result is unset, not a document with empty parts.
  EXPECT_EQ(harvest_help_topic(with_database, "untitled"), std::nullopt);
}

TEST_F(HelpHarvestTest, AnUnknownAliasOrNoTableGivesNothing) {
  // The topic has a table title, so any accidental match would give a document and fail the test.
  HelpSource help = source({{"f", "F", "man/f.Rd"}}, {{"f", page({})}});
  // "F" is the topic's title and differs from its alias only in case; neither makes it match.
  EXPECT_EQ(harvest_help_topic(help, "F"), std::nullopt);
  EXPECT_EQ(harvest_help_topic(help, ""), std::nullopt);
  // The database stays in place here, which shows that a page is not found by its key alone once
  // the table is gone.
  help.topics.reset();
  EXPECT_EQ(harvest_help_topic(help, "f"), std::nullopt);
}

TEST_F(HelpHarvestTest, AnUnreadableRecordLeavesTheTableTitleAndSaysWhy) {
  // Each row fails in its own way: "broken" has bytes that do not unserialise, "notlist"
  // unserialises to a character vector, "missing" has no record, and "odd" has a bad record under
  // a key with a tab. The path `man/sub/notlist.rd` also shows that subdirectories and a
  // lower-case extension are stripped from the key.
  const std::vector<Topic> topics = {{"broken", "Broken", "man/broken.Rd"},
                                     {"notlist", "Not a list", "man/sub/notlist.rd"},
                                     {"missing", "Missing", "man/missing.Rd"},
                                     {"odd", std::nullopt, "man/a\tb.Rd"}};
  const std::vector<std::pair<std::string, std::string>> records = {
      {"broken", "not a serialisation"},
      {"notlist", rds::serialize(Node::strings({"x"}))},
      {"a\tb", "XX"}};
  for (const Database database : {Database::Help, Database::BareLazyLoad}) {
    const HelpSource help = source(topics, records, database);
    // Declared outside the lambda so that the results are checked after the capture of standard
    // error has ended.
    std::optional<HelpDoc> broken, notlist, missing, odd;
    const std::string log = debug_records([&] {
      broken = harvest_help_topic(help, "broken");
      notlist = harvest_help_topic(help, "notlist");
      missing = harvest_help_topic(help, "missing");
      odd = harvest_help_topic(help, "odd");
    });
    EXPECT_EQ(broken, doc("Broken", std::nullopt, std::nullopt));
    EXPECT_EQ(notlist, doc("Not a list", std::nullopt, std::nullopt));
    EXPECT_EQ(missing, doc("Missing", std::nullopt, std::nullopt));
    // The same failure as for the others, but with a missing table title, so nothing is left to
    // return.
    EXPECT_EQ(odd, std::nullopt);
    const std::string prefix = "DEBUG orvex::rindex::harvest: " + help.data_file + ": topic ";
    // The check stops after the colon, so the wording of the reason may change without breaking
    // the test.
    EXPECT_NE(log.find(prefix + "\"broken\" unavailable: "), std::string::npos) << log;
    EXPECT_NE(log.find(prefix +
                       "\"notlist\" unavailable: root Rd object must be a list at document root\n"),
              std::string::npos)
        << log;
    // The help database knows topics, a bare database only variables.
    const std::string unknown = database == Database::Help ? "unknown topic \"missing\"\n"
                                                           : "unknown variable \"missing\"\n";
    EXPECT_NE(log.find(prefix + "\"missing\" unavailable: " + unknown), std::string::npos) << log;
    // The record names the topic by its database key, not by the alias "odd", and the tab is
    // written as a backslash and a "t", which keeps the record on one line.
    EXPECT_NE(log.find(prefix + "\"a\\tb\" unavailable: "), std::string::npos) << log;
  }
}

// The title section is reported as omitted although the table's title wins in the result, and the
// second arguments section is still examined after the first has failed.
TEST_F(HelpHarvestTest, OmittedSectionsAreLoggedInOrderWithTheNodesPath) {
  const HelpSource help =
      source({{"f", "F", "man/f.Rd"}},
             {{"f", page({tagged("\\name", {text("f")}),
                          tagged("\\arguments", {item({text("a")}, {unsupported("\\code", {})})}),
                          tagged("\\title", {unsupported("\\x", {})}),
                          tagged("\\arguments", {text("\n"), unsupported("\\item", {})})})}});
  std::optional<HelpDoc> help_doc;
  const std::string log = debug_records([&] { help_doc = harvest_help_topic(help, "f"); });
  EXPECT_EQ(help_doc, doc("F", std::nullopt, std::nullopt));
  const std::string prefix = "DEBUG orvex::rindex::harvest: " + help.data_file + ": topic \"f\", ";
  // The whole log is compared, so an extra record fails too. Paths count from zero at each level.
  // The first one reads: section 1 (arguments, after the name), its child 0 (the item), that
  // item's child 1 (the description, after the name), and child 0 in it (the unsupported node). In
  // the last one the line feed is child 0, which makes the bad item child 1.
  EXPECT_EQ(log, prefix +
                     "omitted arguments at RdAstPath { segments: [TopLevel(1), Child(0), "
                     "Child(1), Child(0)] }\n" +
                     prefix + "omitted title at RdAstPath { segments: [TopLevel(2), Child(0)] }\n" +
                     prefix +
                     "omitted arguments at RdAstPath { segments: [TopLevel(3), Child(1)] }\n");
}

TEST_F(HelpHarvestTest, NothingIsLoggedWhenDebugRecordsAreOff) {
  // The record cannot be read, so with debug records on this harvest would log a line, as the
  // "broken" topic does above.
  const HelpSource help = source({{"f", "F", "man/f.Rd"}}, {{"f", "garbage"}});
  ::testing::internal::CaptureStderr();
  // The result is the same as with logging on: the table title remains, and the failure changes
  // nothing else.
  EXPECT_EQ(harvest_help_topic(help, "f"), doc("F", std::nullopt, std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace orvex::rindex
