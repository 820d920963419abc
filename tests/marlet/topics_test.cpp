// The help topic table: what `Meta/Rd.rds` must hold, how each cell is read
// (a broken column marks its cells instead of failing the table), how
// aliases resolve, and how a row names its page in the help database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "marlet/topics.hpp"
#include "tests/marlet/marlet_test_support.hpp"
#include "tests/support/rds_writer.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::marlet {
namespace {

namespace fs = std::filesystem;
namespace rds = orvex::test::rds;
using rds::Node;
using rds::Str;

using testing::decoded;

// A data frame as `Meta/Rd.rds` holds it: named columns in order, row
// names and the class, each attribute left out when absent.
struct Frame {
  // Pairs in a vector, not a map, so that a test can hold two columns of the same name, an NA
  // name, or a name with bad bytes, and can rely on a column's position, which some error messages
  // report.
  std::vector<std::pair<Str, Node>> columns;
  std::optional<Node> row_names;
  std::optional<Node> classes = Node::strings({"data.frame"});

  // Copies the columns rather than moving them out, so the same frame can be edited and built
  // again, as the short-then-long `File` test does. Names and values are filled in step, so both
  // end up with the same length; a table whose lengths differ has to be put together by hand.
  [[nodiscard]] Node build() const {
    std::vector<Node> values;
    std::vector<Str> names;
    for (const auto &[name, column] : columns) {
      names.push_back(name);
      values.push_back(column);
    }
    Node frame = Node::list(std::move(values)).attr("names", Node::strings(std::move(names)));
    if (row_names) {
      frame.attr("row.names", *row_names);
    }
    if (classes) {
      frame.attr("class", *classes);
    }
    return std::move(frame).object();
  }
};

// The valid three-row table that most tests start from and then damage in one place. Row 1 carries
// an NA alias, and "plot.default" is listed by rows 0 and 2 to exercise duplicates. The six
// columns sit at positions 0 to 5, with `Title` at 3, and the tests on column names depend on
// those positions.
Frame package_frame() {
  Frame frame;
  frame.columns = {
      {"File", Node::strings({"man/plot.Rd", "man/lines.Rd", "man/points.Rd"})},
      {"Name", Node::strings({"plot", "lines", "points"})},
      {"Type", Node::strings({"", "", ""})},
      {"Title", Node::strings({"Plot Things", "Add Lines", "Add Points"})},
      {"Encoding", Node::strings({"", "", ""})},
      {"Aliases",
       Node::list({Node::strings({"plot", "plot.default"}), Node::strings({"lines", Str::na()}),
                   Node::strings({"points", "plot.default"})})},
  };
  // The compact form of row names: an NA followed by the count, whose sign is ignored. Here -3
  // stands for 3 rows, matching the three entries of `Aliases`.
  frame.row_names = Node::integer({rds::kNaInteger, -3});
  return frame;
}

std::expected<HelpTopics, HelpDatabaseError> parse(const Frame &frame) {
  return parse_rd_meta(decoded(frame.build()));
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT can't be used in a function that returns a
// value. If the table parses after all, the placeholder text is returned so that `error()` is not
// called on a success, and the caller's comparison fails too.
std::string parse_error(const Frame &frame) {
  auto topics = parse(frame);
  EXPECT_FALSE(topics.has_value());
  return topics ? std::string("<parsed>") : topics.error().message();
}

// Replaces the first column with this name where it stands, so the positions of the others don't
// shift; with no match the column goes at the end. It therefore can't produce a duplicate name,
// and the test that needs one appends to `columns` directly.
void set_column(Frame &frame, std::string_view name, Node column) {
  for (auto &[column_name, value] : frame.columns) {
    if (column_name.bytes == name) {
      value = std::move(column);
      return;
    }
  }
  frame.columns.emplace_back(Str(name), std::move(column));
}

// Removes each column with this name, and leaves the frame as it was if there is none.
void drop_column(Frame &frame, std::string_view name) {
  std::erase_if(frame.columns, [&](const auto &column) { return column.first.bytes == name; });
}

TEST(HelpTopics, ADataFrameReadsAsRowsWithTheirAliases) {
  auto topics = parse(package_frame());
  ASSERT_TRUE(topics.has_value()) << topics.error().message();
  ASSERT_EQ(topics->rows.size(), 3U);
  const TopicRow &plot = topics->rows[0];
  EXPECT_EQ(plot.name, TopicCell::of_text("plot"));
  EXPECT_EQ(plot.title, TopicCell::of_text("Plot Things"));
  EXPECT_EQ(plot.file, TopicCell::of_text("man/plot.Rd"));
  EXPECT_EQ(plot.aliases, (std::vector<std::optional<std::string>>{"plot", "plot.default"}));
  // An NA alias stays in its row as an absent entry and is in no lookup.
  EXPECT_EQ(topics->rows[1].aliases,
            (std::vector<std::optional<std::string>>{"lines", std::nullopt}));
  // An alias that two rows list belongs to the first.
  EXPECT_EQ(find_topic_row(*topics, "plot.default"), 0U);
  EXPECT_EQ(find_topic_row(*topics, "points"), 2U);
  // Lookup compares exactly: "Plot" does not find "plot", and the empty string finds no row.
  EXPECT_EQ(find_topic_row(*topics, "Plot"), std::nullopt);
  EXPECT_EQ(find_topic_row(*topics, ""), std::nullopt);
  // The key comes from the file cell: "man/points.Rd" loses its directory and its extension.
  EXPECT_EQ(topic_record_key(topics->rows[2]), "points");
}

// "data.frame" may stand at any position in the class vector, but must match byte for byte: a
// trailing space or a capital letter fails. An NA or badly encoded entry beside it is passed over
// instead of failing the table.
TEST(HelpTopics, TheClassMustIncludeDataFrame) {
  // Legend: the class attribute (none: absent), whether the table parses.
  const struct {
    std::optional<Node> classes;
    bool parses;
  } cases[] = {
      {Node::strings({"data.frame"}), true},
      {Node::strings({"tbl", "data.frame"}), true},
      {Node::strings({Str::na(), "data.frame"}), true},
      {Node::strings({Str("\xff", rds::Enc::Utf8), "data.frame"}), true},
      {Node::strings({"data.frame "}), false},
      {Node::strings({"Data.Frame"}), false},
      {Node::strings({}), false},
      {Node::integer({1}), false},
      {std::nullopt, false},
  };
  for (const auto &test : cases) {
    Frame frame = package_frame();
    frame.classes = test.classes;
    const Node built = frame.build();
    auto topics = parse_rd_meta(decoded(built));
    EXPECT_EQ(topics.has_value(), test.parses);
    // The message is compared only if the parse really failed, so a table that wrongly parses is
    // reported by the check above and `error()` is not called on a value.
    if (!test.parses && !topics) {
      EXPECT_EQ(topics.error().message(),
                "malformed help-db index: invalid Meta/Rd.rds: class does not include "
                "\"data.frame\"");
    }
  }
}

// Two integers are read as the compact form only if the first is NA. So {NA, -5} means 5 rows,
// while {3, 7} is an ordinary vector of two row names and means 2. Either way the count must equal
// the length of `Aliases`, which is 3 here.
TEST(HelpTopics, RowNamesGiveTheRowCount) {
  // Legend: the row names, the row count or the message.
  const struct {
    Node row_names;
    // Empty for a case that must fail; it selects which branch of the loop checks the result, and
    // `message` matters just in that branch.
    std::optional<std::size_t> rows;
    const char *message;
  } cases[] = {
      {Node::integer({rds::kNaInteger, -3}), 3, ""},
      {Node::integer({rds::kNaInteger, 3}), 3, ""},
      {Node::integer({1, 2, 3}), 3, ""},
      {Node::strings({"a", "b", "c"}), 3, ""},
      {Node::integer({rds::kNaInteger, rds::kNaInteger}), std::nullopt,
       "NA row count in row.names"},
      {Node::integer({rds::kNaInteger, -5}), std::nullopt,
       "row.names implies 5 rows but Aliases has 3"},
      {Node::integer({3, 7}), std::nullopt, "row.names implies 2 rows but Aliases has 3"},
      {Node::real({1, 2, 3}), std::nullopt, "row.names is not an integer or character vector"},
  };
  for (const auto &test : cases) {
    Frame frame = package_frame();
    frame.row_names = test.row_names;
    auto topics = parse(frame);
    if (test.rows) {
      ASSERT_TRUE(topics.has_value()) << topics.error().message();
      EXPECT_EQ(topics->rows.size(), *test.rows);
    } else {
      ASSERT_FALSE(topics.has_value()) << test.message;
      EXPECT_EQ(topics.error().message(),
                fmt::format("malformed help-db index: invalid Meta/Rd.rds: {}", test.message));
    }
  }
  // Row names are required: without the attribute the parse fails, and the count is not taken from
  // the length of `Aliases` instead.
  Frame without = package_frame();
  without.row_names.reset();
  EXPECT_EQ(parse_error(without),
            "malformed help-db index: invalid Meta/Rd.rds: missing row.names attribute");
}

TEST(HelpTopics, CompactRowNamesCountTheirAbsoluteValue) {
  Frame frame;
  // Five entries, to agree with the count of 5 below. This frame also shows that `Aliases` alone
  // is enough for a table to parse.
  std::vector<Node> aliases(5, Node::strings({"a"}));
  frame.columns = {{"Aliases", Node::list(aliases)}};
  for (const int count : {-5, 5}) {
    frame.row_names = Node::integer({rds::kNaInteger, count});
    auto topics = parse(frame);
    ASSERT_TRUE(topics.has_value()) << topics.error().message();
    EXPECT_EQ(topics->rows.size(), 5U);
  }
}

// These faults fail the whole table, unlike a fault in a column such as `File`. They concern the
// `Aliases` column and the column names.
TEST(HelpTopics, TheTableItselfMustBeWellFormed) {
  // Edits a fresh copy of the valid frame for each case, so one case's damage can't reach the
  // next.
  const auto with = [](auto edit) {
    Frame frame = package_frame();
    edit(frame);
    return frame;
  };
  // Legend: the frame, the message after "invalid Meta/Rd.rds: ".
  const struct {
    Frame frame;
    const char *message;
  } cases[] = {
      {with([](Frame &f) { drop_column(f, "Aliases"); }), "missing required column \"Aliases\""},
      {with([](Frame &f) {
         // A character vector of the right length is still refused, since a row may have several
         // aliases and so needs a vector of its own.
         set_column(f, "Aliases", Node::strings({"a", "b", "c"}));
       }),
       "column \"Aliases\" is not a list"},
      {with([](Frame &f) {
         // Rows are counted from zero in messages, so the second entry is row 1.
         set_column(f, "Aliases",
                    Node::list({Node::strings({"a"}), Node::integer({1}), Node::strings({"c"})}));
       }),
       "Aliases at row 1 is not a character vector"},
      {with([](Frame &f) {
         // An alias with bad bytes is fatal, while an NA alias is kept as an empty entry. The
         // message gives the row and then the element within it, both from zero: the second alias
         // of the first row is row 0, element 1.
         set_column(f, "Aliases",
                    Node::list({Node::strings({"a", Str("\xff", rds::Enc::Utf8)}),
                                Node::strings({"b"}), Node::strings({"c"})}));
       }),
       "invalid Aliases at row 0, element 1: string bytes are not valid for the recorded "
       "encoding"},
      {with([](Frame &f) {
         // Appended directly because `set_column` would overwrite the existing `Name` instead of
         // adding a second one.
         f.columns.emplace_back("Name", Node::strings({"x", "y", "z"}));
       }),
       "duplicate column name \"Name\""},
      {with([](Frame &f) {
         // The six existing columns take positions 0 to 5, so the added one is reported at 6.
         f.columns.emplace_back(Str("\xff", rds::Enc::Utf8), Node::strings({"x", "y", "z"}));
       }),
       "invalid column name at 6: string bytes are not valid for the recorded encoding"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(parse_error(test.frame),
              fmt::format("malformed help-db index: invalid Meta/Rd.rds: {}", test.message));
  }
}

TEST(HelpTopics, AnNaColumnNameReportsTheNestedMessage) {
  Frame frame = package_frame();
  // Position 3 is `Title`. The table would parse without that column, but a column whose name is
  // NA still fails it. The inner error is quoted whole, which is why the "malformed help-db index"
  // prefix appears twice in the message.
  frame.columns[3].first = Str::na();
  EXPECT_EQ(parse_error(frame), "malformed help-db index: invalid Meta/Rd.rds: invalid column "
                                "name at 3: malformed help-db index: unexpected NA string");
}

TEST(HelpTopics, TheRootMustBeANamedList) {
  // Built by hand because `Frame` can't express these shapes. The class is set each time so that a
  // missing class can't be what the parser reports.
  EXPECT_EQ(
      parse_rd_meta(decoded(Node::strings({"x"}).attr("class", Node::strings({"data.frame"}))))
          .error()
          .message(),
      "malformed help-db index: invalid Meta/Rd.rds: root is not a list");
  // This root has neither names nor row names, and the error is about the names, so the names are
  // checked before the row names.
  EXPECT_EQ(parse_rd_meta(
                decoded(Node::list({Node::list({})}).attr("class", Node::strings({"data.frame"}))))
                .error()
                .message(),
            "malformed help-db index: invalid Meta/Rd.rds: missing character names attribute");
  // Two names for a single column.
  EXPECT_EQ(parse_rd_meta(decoded(Node::list({Node::list({})})
                                      .attr("names", Node::strings({"Aliases", "Name"}))
                                      .attr("class", Node::strings({"data.frame"}))))
                .error()
                .message(),
            "malformed help-db index: invalid Meta/Rd.rds: column names and columns have "
            "different lengths");
}

// The kind of damage decides how far it spreads. A missing column gives absent cells and a wrong
// type makes each cell invalid. A short column keeps its values and marks just the rows past its
// end, while one that is too long marks all its rows. An NA gives a missing cell, and bad bytes
// spoil their own cell alone.
TEST(HelpTopics, BrokenColumnsMarkTheirCellsAndTheTableStillParses) {
  const auto with = [](auto edit) {
    Frame frame = package_frame();
    edit(frame);
    return frame;
  };
  // Legend: the frame, the `File` cell of rows 0 to 2 (the frame has 3).
  const struct {
    Frame frame;
    std::vector<TopicCell> files;
  } cases[] = {
      {with([](Frame &f) { drop_column(f, "File"); }),
       {TopicCell::absent(), TopicCell::absent(), TopicCell::absent()}},
      {with([](Frame &f) {
         set_column(f, "File", Node::integer({1, 2, 3}));
       }),
       {TopicCell::invalid("File is not a character vector"),
        TopicCell::invalid("File is not a character vector"),
        TopicCell::invalid("File is not a character vector")}},
      {with([](Frame &f) { set_column(f, "File", Node::strings({"a.Rd"})); }),
       {TopicCell::of_text("a.Rd"), TopicCell::invalid("File has no value at row 1"),
        TopicCell::invalid("File has no value at row 2")}},
      {with([](Frame &f) {
         // With four values for three rows there is no telling which value belongs to which row,
         // so even the first three are not used.
         set_column(f, "File", Node::strings({"a", "b", "c", "d"}));
       }),
       {TopicCell::invalid("File has 4 values for 3 rows"),
        TopicCell::invalid("File has 4 values for 3 rows"),
        TopicCell::invalid("File has 4 values for 3 rows")}},
      {with([](Frame &f) {
         // Three outcomes in one column: NA becomes missing, the undecodable bytes become invalid,
         // and "c" in row 2 is still read as text.
         set_column(f, "File", Node::strings({Str::na(), Str("\xff", rds::Enc::Bytes), "c"}));
       }),
       {TopicCell::missing(),
        TopicCell::invalid("File at row 1: string bytes are not valid for the recorded encoding"),
        TopicCell::of_text("c")}},
  };
  for (const auto &test : cases) {
    auto topics = parse(test.frame);
    ASSERT_TRUE(topics.has_value()) << topics.error().message();
    ASSERT_EQ(topics->rows.size(), 3U);
    for (std::size_t row = 0; row < 3; ++row) {
      EXPECT_EQ(topics->rows[row].file, test.files[row]) << row;
      // The damage stays within `File`: the `Name` cells of the same rows are still text.
      EXPECT_EQ(topics->rows[row].name.kind, TopicCell::Kind::Text);
    }
  }
}

// Absent means that there is no such column, and differs from missing, which marks an NA inside a
// column that exists.
TEST(HelpTopics, AFrameWithoutATitleColumnHasAbsentTitles) {
  Frame frame = package_frame();
  drop_column(frame, "Title");
  auto topics = parse(frame);
  ASSERT_TRUE(topics.has_value()) << topics.error().message();
  for (const TopicRow &row : topics->rows) {
    EXPECT_EQ(row.title, TopicCell::absent());
  }
}

TEST(HelpTopics, AShortFileColumnInAFiveRowFrameMarksTheLastRows) {
  Frame frame;
  frame.columns = {{"File", Node::strings({"a.Rd", "b.Rd", "c.Rd"})},
                   {"Aliases", Node::list(std::vector<Node>(5, Node::strings({"x"})))}};
  frame.row_names = Node::integer({rds::kNaInteger, -5});
  auto topics = parse(frame);
  ASSERT_TRUE(topics.has_value()) << topics.error().message();
  // Row 2 takes the last of the three values, so the marks start at row 3.
  EXPECT_EQ(topics->rows[2].file, TopicCell::of_text("c.Rd"));
  EXPECT_EQ(topics->rows[3].file, TopicCell::invalid("File has no value at row 3"));
  EXPECT_EQ(topics->rows[4].file, TopicCell::invalid("File has no value at row 4"));
  // Column 0 is `File`. The same frame is reused with six values for its five rows, which turns
  // the partly readable column into one where no cell is readable.
  frame.columns[0].second = Node::strings({"a", "b", "c", "d", "e", "f"});
  auto long_column = parse(frame);
  ASSERT_TRUE(long_column.has_value());
  for (const TopicRow &row : long_column->rows) {
    EXPECT_EQ(row.file, TopicCell::invalid("File has 6 values for 5 rows"));
  }
}

// The key is the last path component, with both slash and backslash as separators and trailing
// separators ignored, so "man/sub/" gives "sub". Then one ending of ".Rd" or ".rd" is removed:
// "x.Rd.Rd" gives "x.Rd", "plot.RD" stays whole, and "Rd" stays because it has no dot.
TEST(HelpTopics, ARowsRecordKeyIsItsFileNameWithoutRd) {
  // Legend: the file text, the key.
  const struct {
    const char *file;
    const char *key;
  } cases[] = {
      {"man/plot.Rd", "plot"},
      {"man\\plot.rd", "plot"},
      {"plot.RD", "plot.RD"},
      {"man/sub/", "sub"},
      {".Rd", ""},
      {"plot", "plot"},
      {"a/b\\c.Rd", "c"},
      {"Rd", "Rd"},
      {"", ""},
      {"///", ""},
      {"x.Rd.Rd", "x.Rd"},
      {"man/.rd", ""},
  };
  for (const auto &test : cases) {
    TopicRow row;
    row.file = TopicCell::of_text(test.file);
    EXPECT_EQ(topic_record_key(row), test.key) << test.file;
  }
  // A file cell that holds no text gives no key at all, which differs from the empty key that an
  // empty file name gives.
  for (const TopicCell &cell :
       {TopicCell::missing(), TopicCell::absent(), TopicCell::invalid("File is not a vector")}) {
    TopicRow row;
    row.file = cell;
    EXPECT_EQ(topic_record_key(row), std::nullopt);
  }
}

// ---- reading the file ----

class RdMetaFile : public ::testing::Test {
protected:
  // The name is fixed, so each call overwrites the previous file and a path returned earlier then
  // refers to the new contents. The stream is a temporary that closes at the end of its statement,
  // so the bytes are written out before the path is returned.
  Path write(const std::string &bytes) {
    std::ofstream(dir_ / "Rd.rds", std::ios::binary) << bytes;
    return Path((dir_ / "Rd.rds").string());
  }

  // Must stay declared before `dir_`, which is initialised from it; members are initialised in
  // declaration order.
  orvex::testing::TempDir scratch_;
  fs::path dir_{scratch_.path()};
};

TEST_F(RdMetaFile, AGzipFileReadsAsItsTable) {
  const Path path = write(rds::gzip(rds::serialize(package_frame().build())));
  auto topics = read_rd_meta(path);
  ASSERT_TRUE(topics.has_value()) << topics.error().message();
  EXPECT_EQ(topics->rows.size(), 3U);
}

TEST_F(RdMetaFile, FailuresNameTheFileOrTheDecodeError) {
  const Path missing((dir_ / "none.rds").string());
  EXPECT_EQ(read_rd_meta(missing).error().message(),
            fmt::format("I/O error at {}: No such file or directory", missing.str()));
  // The message shows the first six bytes of the file, here "hello" and the space. The later cases
  // write new contents to this same path, so `text` is reused for them.
  const Path text = write("hello world");
  EXPECT_EQ(read_rd_meta(text).error().message(),
            fmt::format("unsupported compression magic bytes [68, 65, 6c, 6c, 6f, 20] in {}",
                        text.str()));
  // The leading bytes are enough to recognise bzip2, so the error names the format instead of
  // listing unknown magic bytes.
  write(std::string("BZh9", 4));
  EXPECT_EQ(read_rd_meta(text).error().message(), "bzip2 support is disabled");
  // The payload unpacks correctly but ends after the two-byte format marker, so reading the next
  // four-byte integer fails at offset 2 with nothing remaining.
  write(rds::gzip("X\n"));
  EXPECT_EQ(read_rd_meta(text).error().message(),
            "unexpected end of input at byte offset 2 while reading 4 bytes (0 remaining)");
  // The vector has no class attribute either, yet the error is about the root, so the list check
  // comes before the class check.
  write(rds::gzip(rds::serialize(Node::strings({"x"}))));
  EXPECT_EQ(read_rd_meta(text).error().message(),
            "malformed help-db index: invalid Meta/Rd.rds: root is not a list");
}

TEST(HelpErrorFromRdsFile, EachFailureKeepsItsKind) {
  const Path path("/lib/pkg/Meta/Rd.rds");
  // Legend: the failure, the error's text.
  const struct {
    // Holds either a read failure, which carries its own path, or an envelope error. The
    // unknown-magic cases carry no path, so the one in their message comes from the function's
    // second argument. The magic bytes are given with an explicit length and print as two-digit
    // hex, or as empty brackets when there are none.
    RdsFileFailure failure;
    const char *message;
  } cases[] = {
      {RdsFileReadFailure{path, "Permission denied"},
       "I/O error at /lib/pkg/Meta/Rd.rds: Permission denied"},
      {RdsEnvelopeError(RdsEnvelopeError::UnknownMagic{std::string("\x1f\x8c", 2)}),
       "unsupported compression magic bytes [1f, 8c] in /lib/pkg/Meta/Rd.rds"},
      {RdsEnvelopeError(RdsEnvelopeError::UnknownMagic{""}),
       "unsupported compression magic bytes [] in /lib/pkg/Meta/Rd.rds"},
      {RdsEnvelopeError(RdsEnvelopeError::Decode{RdsDecodeError::DepthLimit{5000}}),
       "recursion depth limit (5000) exceeded while decoding"},
      {RdsEnvelopeError(RdsEnvelopeError::Disabled{EnvelopeKind::Xz}), "xz support is disabled"},
      {RdsEnvelopeError(RdsEnvelopeError::CompressedTooLarge{268435456}),
       "compressed input exceeds the 268435456-byte limit"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(help_error_from_rds_file(test.failure, path).message(), test.message);
  }
  // The text alone doesn't show which kind of error was made, so the kind is checked as well: a
  // decode failure is unwrapped from its envelope into `RdsDecode`, while a disabled format stays
  // an `RdsEnvelope`.
  const HelpDatabaseError decode = help_error_from_rds_file(
      RdsEnvelopeError(RdsEnvelopeError::Decode{RdsDecodeError::DepthLimit{5000}}), path);
  EXPECT_NE(decode.as<HelpDatabaseError::RdsDecode>(), nullptr);
  const HelpDatabaseError envelope = help_error_from_rds_file(
      RdsEnvelopeError(RdsEnvelopeError::Disabled{EnvelopeKind::Xz}), path);
  EXPECT_NE(envelope.as<HelpDatabaseError::RdsEnvelope>(), nullptr);
}

} // namespace
} // namespace orvex::marlet
