#include "src/text/line_index.hpp"

#include <sys/mman.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/text_test_support.hpp"

namespace orvex::text {
namespace {

using testing::char_boundaries;
using testing::random_text;

constexpr auto kUtf8 = PositionEncoding::Utf8;
constexpr auto kUtf16 = PositionEncoding::Utf16;

LineIndex index_of(std::string_view text) {
  auto index = LineIndex::create(text);
  EXPECT_TRUE(index.has_value());
  return std::move(*index);
}

std::vector<std::uint64_t> starts_of(const LineIndex &index) {
  return {index.line_starts().begin(), index.line_starts().end()};
}

std::vector<MultibyteChar> chars_of(const LineIndex &index) {
  return {index.multibyte_chars().begin(), index.multibyte_chars().end()};
}

TEST(LineIndexTest, RecordsLineStartsMultibyteCharsAndCarriageReturns) {
  // text, line starts, multibyte characters, carriage returns
  struct Case {
    std::string_view text;
    std::vector<std::uint64_t> line_starts;
    std::vector<MultibyteChar> multibyte_chars;
    std::vector<std::uint32_t> carriage_returns;
  };
  const Case cases[] = {
      {"", {0}, {}, {}},
      {"a\nb", {0, 2}, {}, {}},
      {"a\n", {0, 2}, {}, {}}, // the empty last line exists
      {"a\r\nb", {0, 3}, {}, {1}},
      {"a\rb", {0}, {}, {1}}, // a lone CR starts no line
      {"x\xE2\x82\xAC"
       "y",
       {0},
       {{1, 4}},
       {}},
      {"\xF0\x9F\x98\x80"
       "a\n\xC3\xA9",
       {0, 6},
       {{0, 4}, {6, 8}},
       {}},
      // Ill-formed bytes (a truncated sequence, a stray continuation byte)
      // count as one-byte characters; the valid character after them counts.
      {"\xE2\x82x\x80\xC3\xA9", {0}, {{4, 6}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const LineIndex index = index_of(c.text);
    EXPECT_EQ(starts_of(index), c.line_starts);
    EXPECT_EQ(chars_of(index), c.multibyte_chars);
    EXPECT_EQ(std::vector<std::uint32_t>(index.carriage_returns().begin(),
                                         index.carriage_returns().end()),
              c.carriage_returns);
    EXPECT_EQ(index.text_len(), c.text.size());
  }
}

TEST(LineIndexTest, ConvertsOffsetsToPositions) {
  // text, offset, encoding, expected position
  struct Case {
    std::string_view text;
    std::uint64_t offset;
    PositionEncoding encoding;
    Position expected;
  };
  const Case cases[] = {
      {"", 0, kUtf8, {0, 0}},
      {"", 7, kUtf16, {0, 0}},
      {"a\nb", 1, kUtf8, {0, 1}}, // the line feed belongs to the line it ends
      {"a\nb", 2, kUtf8, {1, 0}},
      {"a\nb", 99, kUtf16, {1, 1}}, // clamped to the length
      {"a\n", 2, kUtf8, {1, 0}},
      {"a\r\nb", 1, kUtf8, {0, 1}},
      {"a\rb", 2, kUtf8, {0, 2}},
      {"x\xE2\x82\xAC"
       "y",
       4,
       kUtf16,
       {0, 2}},
      {"x\xE2\x82\xAC"
       "y",
       4,
       kUtf8,
       {0, 4}},
      {"x\xE2\x82\xAC"
       "y",
       2,
       kUtf16,
       {0, 2}}, // inside the euro sign: its first byte counts one unit
      {"\xF0\x9F\x98\x80"
       "a",
       4,
       kUtf16,
       {0, 2}}, // a surrogate pair
      {"\xF0\x9F\x98\x80"
       "a",
       4,
       kUtf8,
       {0, 4}},
      {"\xF0\x9F\x98\x80"
       "a",
       3,
       kUtf16,
       {0, 3}},
      {"\xF0\x9F\x98\x80"
       "a",
       3,
       kUtf8,
       {0, 3}},
      {"\xC3\xA9\n\xC3\xA9"
       "b",
       5,
       kUtf16,
       {1, 1}}, // characters of earlier lines do not count
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " offset " + std::to_string(c.offset));
    EXPECT_EQ(index_of(c.text).offset_to_position(c.offset, c.encoding), c.expected);
  }
}

TEST(LineIndexTest, ConvertsPositionsToOffsets) {
  // text, position, encoding, expected offset
  struct Case {
    std::string_view text;
    Position position;
    PositionEncoding encoding;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"", {0, 0}, kUtf8, 0},
      {"", {0, 5}, kUtf16, 0},
      {"", {3, 0}, kUtf8, 0},
      {"a\nb", {0, 1}, kUtf8, 1},
      {"a\nb", {1, 0}, kUtf8, 2},
      {"a\nb", {2, 0}, kUtf8, 3}, // past the last line: the text length
      {"a\nb", {1, 10}, kUtf8, 3},
      // A column past the end of a line stops before its line break, so an
      // edit ending there keeps the break.
      {"a\nb", {0, 10}, kUtf8, 1},
      {"a\r\nb", {0, 10}, kUtf8, 1}, // before the CR of a CRLF
      {"a\r\nb", {0, 2}, kUtf16, 1}, // never between CR and LF
      {"a\r\nb", {0, 1}, kUtf8, 1},
      {"a\r\nb", {1, 0}, kUtf8, 3},
      {"\r\n", {0, 1}, kUtf8, 0},
      {"a\r", {0, 5}, kUtf8, 2}, // a lone CR at the end is content
      {"a\rb\n", {0, 2}, kUtf8, 2},
      {"\xC3\xA9\r\nb", {0, 5}, kUtf16, 2}, // the same with multibyte characters
      {"\xC3\xA9\nb", {0, 5}, kUtf8, 2},
      {"x\xE2\x82\xAC"
       "y",
       {0, 2},
       kUtf8,
       1}, // inside the euro sign: its start
      {"x\xE2\x82\xAC"
       "y",
       {0, 2},
       kUtf16,
       4},
      {"x\xE2\x82\xAC"
       "y",
       {0, 1},
       kUtf16,
       1},
      {"x\xE2\x82\xAC"
       "y",
       {0, 3},
       kUtf16,
       5},
      {"x\xE2\x82\xAC"
       "y",
       {0, 9},
       kUtf16,
       5},
      {"\xF0\x9F\x98\x80"
       "a",
       {0, 1},
       kUtf16,
       0}, // between the halves of a surrogate pair
      {"\xF0\x9F\x98\x80"
       "a",
       {0, 2},
       kUtf16,
       4},
      {"\xF0\x9F\x98\x80"
       "a",
       {0, 3},
       kUtf16,
       5},
      {"\xF0\x9F\x98\x80"
       "a",
       {0, 4},
       kUtf8,
       4},
      {"a\n\xC3\xA9\xC3\xA9", {1, 1}, kUtf16, 4},
      // Any encoding byte other than UTF-8 reads as UTF-16.
      {"\xF0\x9F\x98\x80"
       "a",
       {0, 2},
       static_cast<PositionEncoding>(7),
       4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " position " + std::to_string(c.position.line) +
                 ":" + std::to_string(c.position.column));
    EXPECT_EQ(index_of(c.text).position_to_offset(c.position, c.encoding), c.expected);
  }
}

TEST(LineIndexTest, ConvertsOffsetsToOneBasedCharacterColumns) {
  // text, offset, expected line and column
  struct Case {
    std::string_view text;
    std::uint64_t offset;
    LineCol expected;
  };
  const Case cases[] = {
      {"", 0, {1, 1}},
      {"a\nb", 99, {2, 2}},
      {"x\xE2\x82\xAC"
       "y",
       4,
       {1, 3}},
      {"x\xE2\x82\xAC"
       "y",
       2,
       {1, 3}}, // inside the euro sign
      {"\xF0\x9F\x98\x80"
       "a",
       4,
       {1, 2}},
      {"\xC3\xA9\n\xF0\x9F\x98\x80\xC3\xA9"
       "a",
       9,
       {2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " offset " + std::to_string(c.offset));
    EXPECT_EQ(index_of(c.text).offset_to_line_col(c.offset), c.expected);
  }
}

TEST(LineIndexTest, EditedIndexEqualsRebuiltIndex) {
  // text, replaced range, replacement, line starts after the edit
  struct Case {
    std::string_view text;
    std::uint64_t start;
    std::uint64_t end;
    std::string_view replacement;
    std::vector<std::uint64_t> line_starts;
  };
  const Case cases[] = {
      {"abc\ndef", 1, 1, "\n", {0, 2, 5}}, // a line feed in mid-line adds a line
      {"a\nb\nc\nd", 1, 4, "", {0, 3}},    // deleting across two line feeds removes two
      {"abcd", 1, 3, "\xE2\x82\xAC\xF0\x9F\x98\x80", {0}}, // ASCII becomes non-ASCII
      {"\xE2\x82\xAC"
       "a\n\xE2\x82\xAC",
       3,
       4,
       "xyz",
       {0, 7}}, // later entries move by the growth
      {"\xC3\xA9\n\xC3\xB6", 0, 2, "", {0, 1}},
      {"a\nb", 1, 1, "\r", {0, 3}},  // a CR before an existing line feed
      {"a\r\nb", 2, 2, "x", {0, 4}}, // splitting a CRLF pair
      {"a\rb", 2, 2, "\n", {0, 3}},  // a line feed after an existing CR
      {"one\ntwo", 0, 7, "", {0}},
      {"", 0, 0, "x\ny\n", {0, 2, 4}},
      {"abc", 3, 3, "", {0}},
      {"a\r", 2, 2, "\n", {0, 3}},   // a lone CR at the end gets its line feed
      {"a\r\nb", 2, 3, "", {0}},     // removing the line feed leaves the CR lone
      {"a\r\nb", 1, 2, "", {0, 2}},  // removing the CR before a line feed
      {"a\rb\r", 1, 4, "\r", {0}},   // replacing across lone CRs, one at the end
      {"\r\r\n", 1, 2, "x", {0, 3}}, // the first CR is lone before and after
      {"\r\r\n", 1, 2, "", {0, 2}},  // ... or pairs with the line feed it now meets
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " replace " + std::to_string(c.start) + ".." +
                 std::to_string(c.end));
    LineIndex index = index_of(c.text);
    ASSERT_TRUE(index.apply_edit(c.start, c.end, c.replacement).has_value());
    std::string edited(c.text);
    edited.replace(c.start, c.end - c.start, c.replacement);
    EXPECT_EQ(index, index_of(edited));
    EXPECT_EQ(starts_of(index), c.line_starts);
  }
}

TEST(LineIndexTest, ProtocolLinesAlsoEndAtLoneCarriageReturns) {
  // text, position, offset with line feeds only, offset in the protocol mode
  struct Case {
    std::string_view text;
    Position position;
    std::uint64_t line_feed;
    std::uint64_t protocol;
  };
  const Case cases[] = {
      {"a\rb\nc", {1, 0}, 4, 2}, // the lone CR ends line 0
      {"a\rb\nc", {2, 0}, 5, 4}, // the line feed ends line 1
      {"a\rb\nc", {0, 9}, 3, 1}, // a column past the end stops before the CR
      {"ab\r", {0, 9}, 3, 2},    // a lone CR at the very end
      {"ab\r", {1, 0}, 3, 3},    // ... is followed by an empty last line
      {"ab\r", {2, 0}, 3, 3},    // a line past the last is the text's end
      {"a\r\nb", {1, 0}, 3, 3},  // a CRLF pair is one break in both modes
      {"a\r\nb", {0, 9}, 1, 1},
      {"\r\r\n\r", {2, 0}, 4, 3},                     // CR, CRLF, CR: three breaks
      {"x\r\xC3\xA9\xF0\x9F\x98\x80y", {1, 3}, 9, 8}, // UTF-16 column on the new line
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " at " + std::to_string(c.position.line) + ":" +
                 std::to_string(c.position.column));
    const LineIndex index = index_of(c.text);
    EXPECT_EQ(index.position_to_offset(c.position, kUtf16), c.line_feed);
    EXPECT_EQ(index.position_to_offset(c.position, kUtf16, LineBreaks::Protocol), c.protocol);
  }
}

TEST(LineIndexTest, ProtocolPositionOfTheLfOfACrlfPairIsItsCrs) {
  // text, offset, position in the protocol mode
  struct Case {
    std::string_view text;
    std::uint64_t offset;
    Position protocol;
  };
  const Case cases[] = {
      {"a\r\nb", 2, {0, 1}},       // between CR and LF: before the CR
      {"a\r\nb", 3, {1, 0}},       // after the LF: the next line
      {"\r\r\n", 2, {1, 0}},       // a lone CR, then a pair on line 1
      {"\xC3\xA9\r\n", 3, {0, 1}}, // UTF-16 columns before the CR
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " at " + std::to_string(c.offset));
    EXPECT_EQ(index_of(c.text).offset_to_position(c.offset, kUtf16, LineBreaks::Protocol),
              c.protocol);
  }
}

TEST(LineIndexTest, EditKeepsClampBeforeNewCrlfPairs) {
  // The edit completes a CRLF pair across its seam; a column past the line's
  // end must then stop before the new CR.
  LineIndex index = index_of("ab\ncd");
  ASSERT_TRUE(index.apply_edit(2, 2, "\r").has_value());
  EXPECT_EQ(index.position_to_offset({0, 9}, kUtf8), 2U);
}

TEST(LineIndexTest, EditRangeThatBreaksThePreconditionsIsAnInvariantError) {
  // text, range
  struct Case {
    std::string_view text;
    std::uint64_t start;
    std::uint64_t end;
  };
  const Case cases[] = {
      {"abc", 2, 1},           // reversed
      {"abc", 1, 4},           // past the end
      {"x\xE2\x82\xAC", 2, 4}, // starts inside a character
      {"x\xE2\x82\xAC"
       "y",
       0, 3}, // ends inside a character
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    LineIndex index = index_of(c.text);
    EXPECT_THROW((void)index.apply_edit(c.start, c.end, "z"), InvariantError);
  }
}

TEST(LineIndexTest, TextLengthLimitIsFourGibLessOneByte) {
  EXPECT_TRUE(check_text_len(kMaxTextLen).has_value());
  const auto too_large = check_text_len(kMaxTextLen + 1);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().message(),
            "text of 4294967296 bytes is too large; texts must be smaller than 4 GiB");
}

// A 4 GiB view of untouched anonymous memory: the size checks run before any
// byte is read, so no page is ever backed.
class HugeView {
public:
  HugeView() {
    void *memory =
        mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    memory_ = memory == MAP_FAILED ? nullptr : memory;
  }
  ~HugeView() {
    if (memory_ != nullptr) {
      munmap(memory_, kSize);
    }
  }
  HugeView(const HugeView &) = delete;
  HugeView &operator=(const HugeView &) = delete;

  [[nodiscard]] bool ok() const { return memory_ != nullptr; }
  [[nodiscard]] std::string_view view(std::uint64_t size) const {
    return {static_cast<const char *>(memory_), size};
  }

private:
  static constexpr std::size_t kSize = std::size_t{1} << 32;
  void *memory_ = nullptr;
};

TEST(LineIndexTest, RefusesTextsOfFourGibInsteadOfWrappingOffsets) {
  const HugeView huge;
  if (!huge.ok()) {
    GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  }
  const auto refused = LineIndex::create(huge.view(kMaxTextLen + 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "text of 4294967296 bytes is too large; texts must be smaller than 4 GiB");

  // An edit that would grow the text to 4 GiB is refused and changes nothing.
  LineIndex index = index_of("a\n\xC3\xA9z");
  const LineIndex before = index;
  const auto grown = index.apply_edit(1, 1, huge.view(kMaxTextLen - 4));
  ASSERT_FALSE(grown.has_value());
  EXPECT_EQ(grown.error().message(),
            "text of 4294967296 bytes is too large; texts must be smaller than 4 GiB");
  EXPECT_EQ(index, before);
}

// Brute force: the line is the number of line feeds before the offset, the
// column the units of the characters between the line's start and the offset.
Position reference_position(std::string_view text, std::uint64_t offset,
                            PositionEncoding encoding) {
  const std::size_t last_lf = text.substr(0, offset).rfind('\n');
  const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  Position position{0, 0};
  for (std::size_t i = 0; i < line_start; ++i) {
    position.line += text[i] == '\n' ? 1 : 0;
  }
  for (std::size_t i = line_start; i < offset;) {
    const auto decoded = utf8::decode(text.substr(i));
    const std::uint32_t length = decoded ? decoded->length : 1;
    position.column += encoding == kUtf8 ? length : (length == 4 ? 2 : 1);
    i += length;
  }
  return position;
}

// The protocol's lines, written plainly: "\r\n", "\n" and a lone "\r" each
// end a line. The LF of a CRLF pair, which no protocol position names, has
// the position of its CR.
Position reference_protocol_position(std::string_view text, std::uint64_t offset,
                                     PositionEncoding encoding) {
  if (offset > 0 && offset < text.size() && text[offset] == '\n' && text[offset - 1] == '\r') {
    --offset;
  }
  Position position{0, 0};
  for (std::size_t i = 0; i < offset;) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++position.line;
      position.column = 0;
      ++i;
      continue;
    }
    const auto decoded = utf8::decode(text.substr(i));
    const std::uint32_t length = decoded ? decoded->length : 1;
    position.column += encoding == kUtf8 ? length : (length == 4 ? 2 : 1);
    i += length;
  }
  return position;
}

TEST(LineIndexTest, ProtocolPositionsRoundTripOnCharacterBoundaries) {
  std::mt19937_64 random(20261216);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_text(random, 40);
    SCOPED_TRACE(::testing::PrintToString(text));
    const LineIndex index = index_of(text);
    for (const PositionEncoding encoding : {kUtf8, kUtf16}) {
      for (const std::uint64_t offset : char_boundaries(text)) {
        const Position position = index.offset_to_position(offset, encoding, LineBreaks::Protocol);
        EXPECT_EQ(position, reference_protocol_position(text, offset, encoding))
            << "offset " << offset;
        const bool is_lf_of_crlf =
            offset > 0 && offset < text.size() && text[offset] == '\n' && text[offset - 1] == '\r';
        EXPECT_EQ(index.position_to_offset(position, encoding, LineBreaks::Protocol),
                  is_lf_of_crlf ? offset - 1 : offset)
            << "offset " << offset;
      }
    }
  }
}

TEST(LineIndexTest, PositionsRoundTripOnCharacterBoundaries) {
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_text(random, 40);
    SCOPED_TRACE(::testing::PrintToString(text));
    const LineIndex index = index_of(text);
    for (const PositionEncoding encoding : {kUtf8, kUtf16}) {
      for (const std::uint64_t offset : char_boundaries(text)) {
        const Position position = index.offset_to_position(offset, encoding);
        EXPECT_EQ(position, reference_position(text, offset, encoding)) << "offset " << offset;
        // The line feed of a CRLF pair is not a position a client can name:
        // its column lies past the line's content, which ends at the CR.
        const bool is_lf_of_crlf =
            offset > 0 && offset < text.size() && text[offset] == '\n' && text[offset - 1] == '\r';
        if (!is_lf_of_crlf) {
          EXPECT_EQ(index.position_to_offset(position, encoding), offset) << "offset " << offset;
        }
      }
    }
  }
}

} // namespace
} // namespace orvex::text
