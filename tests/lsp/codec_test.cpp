// The reading and writing rules every protocol record follows, shown on the
// addressing records and on a small record with an embedded map.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/sync.hpp"

namespace orvex::lsp::protocol {

// A record with an embedded map: its own keys, one embedded record, and
// every other key into the map (values read as NumberOrString).
struct WithMap {
  std::uint32_t size = 0;
  WorkDoneProgressParams work_done;
  std::map<std::string, NumberOrString> extra;
};
template <> struct RecordTraits<WithMap> {
  static constexpr std::array fields{field<&WithMap::size>("size")};
  static constexpr std::array embeds{embed<&WithMap::work_done>()};
  static constexpr auto map = embedded_map<&WithMap::extra>();
};

// A record of three fields, two of them optional.
struct Triple {
  std::string first;
  std::optional<std::int32_t> second;
  std::optional<bool> third;
};
template <> struct RecordTraits<Triple> {
  static constexpr std::array fields{field<&Triple::first>("first"),
                                     field<&Triple::second>("second"),
                                     field<&Triple::third>("third")};
};

namespace {

template <typename T> Decoded<T> read(const char *text) { return decode<T>(Json::parse(text)); }

struct PositionCase {
  const char *json;
  std::optional<Position> expected; // none: fails
  DecodeFailure failure = DecodeFailure::WrongType;
};

TEST(Codec, PositionsReadByTheIntegerAndShapeRules) {
  const PositionCase cases[] = {
      {R"({"line": 1, "character": 2, "other": [1, {"x": null}]})", Position{1, 2}},
      {R"({"character": 2, "Line": 1})", std::nullopt, DecodeFailure::MissingField},
      {R"([1, 2])", Position{1, 2}},
      {R"([1])", std::nullopt, DecodeFailure::WrongLength},
      {R"([1, 2, 3])", std::nullopt, DecodeFailure::WrongLength},
      {R"({"line": 1.0, "character": 0})", std::nullopt, DecodeFailure::WrongType},
      {R"({"line": 1e2, "character": 0})", std::nullopt, DecodeFailure::WrongType},
      {R"({"line": -1, "character": 0})", std::nullopt, DecodeFailure::BadValue},
      {R"({"line": "1", "character": 0})", std::nullopt, DecodeFailure::WrongType},
      {R"({"line": null, "character": 0})", std::nullopt, DecodeFailure::WrongType},
      {R"({"line": 4294967295, "character": 4294967295})", Position{4294967295u, 4294967295u}},
      {R"({"line": 4294967296, "character": 0})", std::nullopt, DecodeFailure::BadValue},
      {R"({"line": 0, "character": 0})", Position{0, 0}},
      {R"("1,2")", std::nullopt, DecodeFailure::WrongType},
      {R"(null)", std::nullopt, DecodeFailure::WrongType},
      // A key given twice keeps its last value when the message is parsed.
      {R"({"line": 1, "line": 7, "character": 0})", Position{7, 0}},
  };
  for (const PositionCase &c : cases) {
    SCOPED_TRACE(c.json);
    const auto got = read<Position>(c.json);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << got.error().to_string();
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, c.failure);
    }
  }
}

TEST(Codec, SignedIntegersTakeExactlyTheThirtyTwoBitRange) {
  const struct {
    const char *version;
    std::optional<std::int32_t> expected;
  } cases[] = {{"2147483647", 2147483647},   {"-2147483648", -2147483647 - 1},
               {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
               {"4294967295", std::nullopt}, {"-1", -1},
               {"1.0", std::nullopt},        {"\"1\"", std::nullopt},
               {"true", std::nullopt},       {"null", std::nullopt}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    const auto got = read<VersionedTextDocumentIdentifier>(
        (std::string(R"({"uri": "file:///a.R", "version": )") + c.version + "}").c_str());
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(got->version, *c.expected);
    }
  }
}

TEST(Codec, ArraysGiveEveryFieldOptionalOnesIncluded) {
  const auto nulls = read<Triple>(R"(["a", null, null])");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->first, "a");
  EXPECT_FALSE(nulls->second);
  EXPECT_FALSE(nulls->third);
  EXPECT_EQ(read<Triple>(R"(["a"])").error().kind, DecodeFailure::WrongLength);
  // Null and a missing key read the same; a wrong value is never dropped.
  EXPECT_FALSE(read<Triple>(R"({"first": "a", "second": null})")->second);
  EXPECT_FALSE(read<Triple>(R"({"first": "a"})")->second);
  const auto wrong = read<Triple>(R"({"first": "a", "third": 1})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), (DecodeError{DecodeFailure::WrongType, "third"}));
}

TEST(Codec, NestedFailuresNameTheirPath) {
  const auto got = read<Location>(R"({"uri": "a", "range": {"start": [0, 0], "end": [0, -1]}})");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "bad value at range.end[1]");
  EXPECT_EQ(read<Location>(R"({"uri": "a"})").error().to_string(), "missing field at range");
  EXPECT_TRUE(read<Location>(R"(["file:///a.R", {"start": [0, 0], "end": [5, 2]}])"));
}

TEST(Codec, NumberOrStringTriesTheIntegerFirst) {
  using V = NumberOrString;
  EXPECT_EQ(read<V>("7"), V(7));
  EXPECT_EQ(read<V>("\"7\""), V(std::string("7")));
  for (const char *failing : {"7.5", "3000000000", "null", "true", "[]", "{}"}) {
    SCOPED_TRACE(failing);
    EXPECT_EQ(read<V>(failing).error().kind, DecodeFailure::NoMatch);
  }
  EXPECT_EQ(encode(V(12)).dump(), "12");
  EXPECT_EQ(encode(V(std::string("12"))).dump(), "\"12\"");
}

TEST(Codec, EmbeddedMapTakesWhatNoFieldTook) {
  const auto got = read<WithMap>(R"({"size": 4, "workDoneToken": "t", "a": 1, "b": "x"})");
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->size, 4u);
  EXPECT_EQ(got->work_done.work_done_token, NumberOrString(std::string("t")));
  EXPECT_EQ(got->extra, (std::map<std::string, NumberOrString>{{"a", 1}, {"b", std::string("x")}}));
  // Here an unknown key is not ignored: its value must read.
  EXPECT_EQ(read<WithMap>(R"({"size": 4, "c": null})").error(),
            (DecodeError{DecodeFailure::NoMatch, "c"}));
  EXPECT_EQ(read<WithMap>(R"([4, null])").error().kind, DecodeFailure::WrongType);
  EXPECT_EQ(encode(*got).dump(), R"({"a":1,"b":"x","size":4,"workDoneToken":"t"})");
}

TEST(Codec, WrittenKeysComeInByteOrder) {
  EXPECT_EQ(encode(Position{3, 5}).dump(), R"({"character":5,"line":3})");
  const Location location{*Uri::parse("file:///x%2Fy.R"), Range{{0, 1}, {2, 3}}};
  EXPECT_EQ(encode(location).dump(),
            R"({"range":{"end":{"character":3,"line":2},"start":{"character":1,"line":0}},)"
            R"("uri":"file:///x%2Fy.R"})");
  // A key that is a prefix of another sorts first, and bytes compare
  // unsigned: "workspace" before "workspaceSymbolProvider", "Z" before "a".
  Json object = Json::object();
  object["workspaceSymbolProvider"] = 1;
  object["workspace"] = 2;
  object["a"] = 3;
  object["Z"] = 4;
  object["\xc3\xa9"] = 5;
  object["workspace"] = 6; // set twice: the later value, same place
  EXPECT_EQ(object.dump(), "{\"Z\":4,\"a\":3,\"workspace\":6,\"workspaceSymbolProvider\":1,"
                           "\"\xc3\xa9\":5}");
}

TEST(Codec, ReadersMoveStringsOutOfTheValue) {
  // A didOpen text keeps its heap bytes when it moves from the parsed value
  // into the record: the megabytes of a large file are never copied.
  Json value = Json::parse(R"({"uri": "file:///a.R", "languageId": "r", "version": 1})");
  value["text"] = std::string(100'000, 'x');
  const char *bytes = value["text"].get_ref<const std::string &>().data();
  Json params = Json::object();
  params["textDocument"] = std::move(value);
  auto got = decode<DidOpenTextDocumentParams>(std::move(params));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text_document.text.data(), bytes);
}

} // namespace
} // namespace orvex::lsp::protocol
