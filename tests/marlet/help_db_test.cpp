// The help database: pages read and decoded by key, and each failure of the
// lazy-load reader reported as the help reader's own error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "marlet/help_db.hpp"
#include "tests/support/rds_writer.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::marlet {
namespace {

namespace fs = std::filesystem;
namespace rds = orvex::test::rds;
using rds::Node;
using rds::Str;

// A tiny Rd object: a list of sections, each tagged as R tags them.
Node rd_page(const std::string &title) {
  // Three levels: the page, of class `Rd`, holds one section tagged `\title`, which holds one
  // string tagged `TEXT`. A reader reaches the title by taking element 0 twice.
  return Node::list({Node::list({Node::strings({title}).attr("Rd_tag", Node::strings({"TEXT"}))})
                         .attr("Rd_tag", Node::strings({"\\title"}))})
      .attr("class", Node::strings({"Rd"}))
      .object();
}

// Keeps one database in a temporary directory as two files, the index `pkg.rdx` and the data
// `pkg.rdb`. A test first writes both, with `write_lazy_load_db`, `write_raw` or by hand, then
// calls `open()` and reads topics from the result. The data file is consulted again at each read
// of a known key, so a test may alter or remove it between the two steps.
class HelpDatabaseTest : public ::testing::Test {
protected:
  [[nodiscard]] Path index_path() const { return Path((dir_ / "pkg.rdx").string()); }
  [[nodiscard]] Path data_path() const { return Path((dir_ / "pkg.rdb").string()); }

  // A database of the given records, stored as they are, with an index of
  // `compressed` that names each record's range.
  void write_raw(const std::vector<std::pair<std::string, std::string>> &records,
                 Node compressed = Node::logical({1})) {
    // Records are laid end to end, and `data.size()` before each append is the record's offset.
    // Records of 10 and 4 bytes get the locations {0, 10} and {10, 4}.
    std::string data;
    std::vector<Node> locations;
    std::vector<Str> names;
    for (const auto &[name, record] : records) {
      // R integers have 32 bits, hence the casts. The location has to be taken before the record
      // is appended, or the offset would point past it.
      locations.push_back(Node::integer(
          {static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(record.size())}));
      names.emplace_back(name);
      data += record;
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything opens it.
    std::ofstream(dir_ / "pkg.rdb", std::ios::binary) << data;
    // The index is a list of three named fields. `variables` pairs names with locations by
    // position, which is why both vectors grow in the same loop; `references` stays empty.
    const Node index =
        Node::list({Node::list(std::move(locations)).attr("names", Node::strings(names)),
                    Node::list({}), std::move(compressed)})
            .attr("names", Node::strings({"variables", "references", "compressed"}));
    // The index is compressed as a whole with gzip, unlike the data file, whose records are
    // compressed one by one.
    std::ofstream(dir_ / "pkg.rdx", std::ios::binary) << rds::gzip(rds::serialize(index));
  }

  HelpDatabase open() {
    // A non-fatal check, because the fatal assertions of GoogleTest only work in functions that
    // return void.
    auto help = open_help_database(index_path(), data_path());
    EXPECT_TRUE(help.has_value()) << help.error().message();
    // `*help` names an object inside the local `help`, so without the move it would be copied.
    return std::move(*help);
  }

  // Must stay declared before `dir_`, which is initialised from it: members are initialised in
  // order of declaration.
  orvex::testing::TempDir scratch_;
  fs::path dir_{scratch_.path()};
};

TEST_F(HelpDatabaseTest, APageReadsAsItsDecodedRdObject) {
  // Two pages, so that the lookup has to choose by key.
  rds::write_lazy_load_db(dir_ / "pkg", {{"plot", rds::serialize(rd_page("Plot Things"))},
                                         {"lines", rds::serialize(rd_page("Add Lines"))}});
  const HelpDatabase help = open();
  // The database keeps the path of its index, not of its data file; the error for a changed
  // database names that path.
  EXPECT_EQ(help.path, index_path());
  auto page = read_help_topic(help, "lines");
  ASSERT_TRUE(page.has_value()) << page.error().message();
  const RValue *klass = attribute(*page, "class");
  ASSERT_NE(klass, nullptr);
  // Walks down the levels built by `rd_page`: the first section, then its first string.
  const auto &section = page->as<RList>()->values.at(0);
  const auto &text = section.as<RList>()->values.at(0);
  EXPECT_EQ(text.as<RStrings>()->values.at(0)->bytes.view(), "Add Lines");
}

TEST_F(HelpDatabaseTest, AnUnknownKeyTouchesNoFile) {
  rds::write_lazy_load_db(dir_ / "pkg", {{"plot", rds::serialize(rd_page("Plot"))}});
  const HelpDatabase help = open();
  // Removed only after opening. From here on, an error about the topic instead of the file shows
  // that the key was looked up before the data file was touched.
  fs::remove(dir_ / "pkg.rdb");
  // The quote in the key comes out escaped in the message, so it can't be taken for the end of the
  // name.
  EXPECT_EQ(read_help_topic(help, "pl\"ot").error().message(), "unknown topic \"pl\\\"ot\"");
  // The known key does reach the data file, which is gone.
  EXPECT_EQ(read_help_topic(help, "plot").error().message(),
            fmt::format("I/O error at {}: No such file or directory", data_path().str()));
}

TEST_F(HelpDatabaseTest, ReadFailuresAreReportedAsHelpErrors) {
  const std::string page = rds::serialize(rd_page("Plot"));
  // A record is a 4-byte length prefix, giving the size once decompressed, followed by a zlib
  // stream. The broken records below each spoil one part of this form.
  const std::string valid = rds::lazy_load_record(page);
  std::string short_prefix;
  // Declares one byte more than the stream yields, the smallest possible mismatch.
  rds::append_word(short_prefix, static_cast<std::uint32_t>(page.size() + 1));
  short_prefix += rds::zlib(page);
  std::string huge_prefix;
  // Declares 4294967295 bytes, far over the limit of 268435456. The stream behind it is small and
  // intact, so the expected error can only come from the declared length.
  rds::append_word(huge_prefix, 0xFFFFFFFFU);
  huge_prefix += rds::zlib(page);
  // The stray "!" lies inside the range the index gives for `trailing`, since the range is taken
  // from the length of the whole string. `not_rds` is a well-formed record whose content fails
  // only when decoded: its first bytes, "no", are the 110 and 111 of the message.
  write_raw({{"valid", valid},
             {"mismatch", short_prefix},
             {"huge", huge_prefix},
             {"trailing", valid + "!"},
             {"not_rds", rds::lazy_load_record("no serialisation")}});
  const HelpDatabase help = open();
  // Legend: the key, the error's text.
  const struct {
    const char *key;
    std::string message;
  } cases[] = {
      {"mismatch", fmt::format("record size mismatch: the 4-byte length prefix declares {} bytes "
                               "but zlib decompression produced {} bytes",
                               page.size() + 1, page.size())},
      {"huge", "decompressed help-db record exceeds the 268435456-byte limit"},
      {"trailing", "malformed help-db index: failed to read record \"trailing\": record has 1 "
                   "trailing bytes after its compressed stream"},
      {"not_rds", "unsupported RDS format marker bytes [110, 111] at byte offset 0"},
  };
  for (const auto &test : cases) {
    auto result = read_help_topic(help, test.key);
    ASSERT_FALSE(result.has_value()) << test.key;
    EXPECT_EQ(result.error().message(), test.message) << test.key;
  }
  // Read last, from the same open database: neither the failures before it nor the broken
  // neighbours affect a good record.
  EXPECT_TRUE(read_help_topic(help, "valid").has_value());
  // The decoder's error keeps its own type, so callers can tell it apart without reading the text.
  EXPECT_NE(read_help_topic(help, "not_rds").error().as<HelpDatabaseError::RdsDecode>(), nullptr);
}

TEST_F(HelpDatabaseTest, ACompoundEntryIsNoPage) {
  // Twenty bytes more than cover the range {0, 10} in the index, so the refusal can't be put down
  // to a range outside the file.
  std::ofstream(dir_ / "pkg.rdb", std::ios::binary) << std::string(20, 'x');
  // Written by hand because `write_raw` only makes direct locations. Here `comp` maps to a named
  // list with a location inside it, where a page has the location itself.
  const Node index =
      Node::list(
          {Node::list(
               {Node::list({Node::integer({0, 10})}).attr("names", Node::strings({"eagerKey"}))})
               .attr("names", Node::strings({"comp"})),
           Node::list({}), Node::logical({1})})
          .attr("names", Node::strings({"variables", "references", "compressed"}));
  std::ofstream(dir_ / "pkg.rdx", std::ios::binary) << rds::gzip(rds::serialize(index));
  // Opening succeeds; the entry is refused only when it is read.
  const HelpDatabase help = open();
  EXPECT_EQ(read_help_topic(help, "comp").error().message(),
            "malformed help-db index: failed to read record \"comp\": record reference \"comp\" "
            "does not address a direct record");
}

TEST_F(HelpDatabaseTest, ABzip2DatabaseRefusesEveryPage) {
  const std::string page = rds::serialize(rd_page("Plot"));
  // The records are ordinary zlib ones and only the `compressed` field, 2, says Bzip2. The refusal
  // therefore follows from the index, not from the bytes of a record.
  write_raw({{"a", rds::lazy_load_record(page)}, {"b", rds::lazy_load_record(page)}},
            Node::integer({2}));
  const HelpDatabase help = open();
  for (const char *key : {"a", "b"}) {
    EXPECT_EQ(read_help_topic(help, key).error().message(),
              "record compression Bzip2 is not supported");
  }
}

TEST_F(HelpDatabaseTest, AChangedDataFileNamesTheDatabase) {
  rds::write_lazy_load_db(dir_ / "pkg", {{"plot", rds::serialize(rd_page("Plot"))}});
  const HelpDatabase help = open();
  const fs::path data = dir_ / "pkg.rdb";
  // Only the modification time changes, not the content. Two hours is far beyond the granularity
  // of file timestamps, so the difference can't be lost to rounding.
  fs::last_write_time(data, fs::last_write_time(data) + std::chrono::hours(2));
  // The message names the index, although the data file is the one that changed.
  EXPECT_EQ(read_help_topic(help, "plot").error().message(),
            fmt::format("help database changed while it was being read: {}", index_path().str()));
}

TEST_F(HelpDatabaseTest, OpeningFailuresAreReportedAsHelpErrors) {
  // Neither file exists yet, and the index is the one reported. This has to run before the next
  // step creates it.
  EXPECT_EQ(open_help_database(index_path(), data_path()).error().message(),
            fmt::format("I/O error at {}: No such file or directory", index_path().str()));
  // The message shows the first six bytes in hexadecimal, 67 61 72 62 61 67 for "garbag"; the
  // final "e" is left out.
  std::ofstream(dir_ / "pkg.rdx", std::ios::binary) << "garbage";
  EXPECT_EQ(open_help_database(index_path(), data_path()).error().message(),
            "malformed help-db index: invalid lazy-load database: invalid lazy-load index: "
            "unknown RDS envelope magic bytes [67, 61, 72, 62, 61, 67]");
}

TEST(HelpErrorFromOpen, EachLazyLoadErrorMapsToItsHelpError) {
  // Passed separately because `IndexChanged` carries no path of its own. `Io` does, and keeps it:
  // its message names `pkg.rdb`, not this index.
  const Path index("/lib/pkg/help/pkg.rdx");
  // Legend: the lazy-load error, the help error's text.
  const struct {
    LazyLoadError error;
    const char *message;
  } cases[] = {
      {LazyLoadError::Io{Path("/lib/pkg/help/pkg.rdb"), "Permission denied"},
       "I/O error at /lib/pkg/help/pkg.rdb: Permission denied"},
      {LazyLoadError::IndexTooLarge{268435456}, "help-db index exceeds the 268435456-byte limit"},
      {LazyLoadError::IndexChanged{},
       "help database changed while it was being read: /lib/pkg/help/pkg.rdx"},
      {LazyLoadError::InvalidIndex{"missing 'variables' field"},
       "malformed help-db index: invalid lazy-load database: invalid lazy-load index: missing "
       "'variables' field"},
      {LazyLoadError::InvalidVariable{"x", "NA location"},
       "malformed help-db index: invalid lazy-load database: invalid variable \"x\": NA "
       "location"},
  };
  for (const auto &test : cases) {
    // The conversion is called directly, which covers failures such as a denied permission or an
    // oversized index without having to produce them on disk.
    EXPECT_EQ(help_error_from_open(test.error, index).message(), test.message);
  }
}

TEST(HelpErrors, EveryErrorHasItsText) {
  using H = HelpDatabaseError;
  // Legend: the error, its text.
  const struct {
    // Errors are built by hand, so small limits such as 7, 8 and 9 show that the texts print the
    // value they carry. The topic with a real line break must print as a backslash and an "n",
    // which keeps the message on one line.
    HelpDatabaseError error;
    const char *message;
  } cases[] = {
      {H::Io{Path("/a"), "No such file or directory"},
       "I/O error at /a: No such file or directory"},
      {H::CompressionMagic{Path("/a/Rd.rds"), std::string("\x1f\x8b", 2)},
       "unsupported compression magic bytes [1f, 8b] in /a/Rd.rds"},
      {H::RdsDecode{RdsDecodeError::SymbolNameNotText{}},
       "SYMSXP print name is not a concrete text string"},
      {H::RdsEnvelope{RdsEnvelopeError::Disabled{EnvelopeKind::Zstd}}, "zstd support is disabled"},
      {H::MalformedIndex{"x"}, "malformed help-db index: x"},
      {H::IndexTooLarge{7}, "help-db index exceeds the 7-byte limit"},
      {H::StoredRecordTooLarge{8}, "stored help-db record exceeds the 8-byte limit"},
      {H::DecompressedRecordTooLarge{9}, "decompressed help-db record exceeds the 9-byte limit"},
      {H::DatabaseChanged{Path("/h/pkg.rdx")},
       "help database changed while it was being read: /h/pkg.rdx"},
      {H::UnsupportedCompression{RecordCompression::Xz}, "record compression Xz is not supported"},
      {H::TopicNotFound{"a\nb"}, "unknown topic \"a\\nb\""},
      {H::SizeMismatch{100, 99}, "record size mismatch: the 4-byte length prefix declares 100 "
                                 "bytes but zlib decompression produced 99 bytes"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(test.error.message(), test.message);
  }
}

} // namespace
} // namespace orvex::marlet
