// The lazy-load database reader: what an index must hold, how its entries
// and locations are read, and how records are read, decompressed and
// refused when the data file changed or a record is malformed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "marlet/lazy_load.hpp"
#include "marlet/rds.hpp"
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

// Order and repeated names are kept as given, which the tests for repeated fields rely on. An
// empty argument still gets a `names` attribute, of length zero, unlike a bare `Node::list({})`.
Node named_list(std::vector<std::pair<Str, Node>> fields) {
  std::vector<Node> values;
  std::vector<Str> names;
  for (auto &[name, value] : fields) {
    names.push_back(name);
    values.push_back(std::move(value));
  }
  return Node::list(std::move(values)).attr("names", Node::strings(std::move(names)));
}

// An index with the given `compressed`, `variables` and `references`.
Node index_of(Node compressed, Node variables, Node references = Node::list({})) {
  // `compressed` stands last here but first in several lists written out below, so the tests
  // together also show that the parser finds fields by name, not by position.
  return named_list({{"variables", std::move(variables)},
                     {"references", std::move(references)},
                     {"compressed", std::move(compressed)}});
}

// Both numbers are stored as doubles, so a test can also write fractions, infinities and offsets
// beyond 32 bits. Integer vectors are spelled out where they are meant.
Node pair(double offset, double length) { return Node::real({offset, length}); }

// Returns a placeholder when the index parses, so the caller's comparison fails with readable text
// instead of asking a success for its error. EXPECT is used because ASSERT macros only work in
// functions returning void.
std::string parse_error(const Node &index) {
  auto parsed = parse_lazy_load_index(decoded(index));
  EXPECT_FALSE(parsed.has_value());
  return parsed ? std::string("<parsed>") : parsed.error().message();
}

// ---- the index ----

TEST(LazyLoadIndex, CompressedIsAScalarLogicalOrWholeNumber) {
  // Legend: the `compressed` value, the compression or the error's message.
  const struct {
    Node value;
    // Without a value the parse must fail with `message`; with one, `message` is not looked at.
    std::optional<RecordCompression> compression;
    const char *message;
  } cases[] = {
      {Node::logical({1}), RecordCompression::Zlib, ""},
      {Node::logical({0}), RecordCompression::None, ""},
      {Node::logical({rds::kNaInteger}), std::nullopt, "'compressed' is NA"},
      {Node::integer({0}), RecordCompression::None, ""},
      {Node::integer({3}), RecordCompression::Xz, ""},
      {Node::integer({4}), std::nullopt, "'compressed' must be one of 0, 1, 2, or 3"},
      {Node::integer({-1}), std::nullopt, "'compressed' must be one of 0, 1, 2, or 3"},
      {Node::integer({rds::kNaInteger}), std::nullopt, "'compressed' is NA"},
      {Node::real({2.0}), RecordCompression::Bzip2, ""},
      {Node::real({2.5}), std::nullopt, "'compressed' is not an integer"},
      {Node::real({1e10}), std::nullopt, "'compressed' overflows"},
      {Node::real({-1e10}), std::nullopt, "'compressed' overflows"},
      {Node::real({-1}), std::nullopt, "'compressed' must be one of 0, 1, 2, or 3"},
      {Node::real({INFINITY}), std::nullopt, "'compressed' is not an integer"},
      {Node::real({NAN}), std::nullopt, "'compressed' is not an integer"},
      {Node::real({rds::na_real()}), std::nullopt, "'compressed' is NA"},
      {Node::logical({1, 1}), std::nullopt, "'compressed' must be a scalar logical or integer"},
      {Node::integer({}), std::nullopt, "'compressed' must be a scalar logical or integer"},
      {Node::strings({"1"}), std::nullopt, "'compressed' must be a scalar logical or integer"},
  };
  for (const auto &test : cases) {
    // The other two fields are valid empty lists, so only `compressed` can fail. Whole-number,
    // overflow and range faults are told apart: 2.5 is no integer, 1e10 is whole but does not fit,
    // and -1 fits but names no compression. R's real NA is itself a NaN, yet it gets its own
    // message, unlike a plain NaN.
    auto parsed = parse_lazy_load_index(decoded(index_of(test.value, Node::list({}))));
    if (test.compression) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
      EXPECT_EQ(parsed->compression, *test.compression);
    } else {
      ASSERT_FALSE(parsed.has_value()) << test.message;
      EXPECT_EQ(parsed.error().message(), fmt::format("invalid lazy-load index: {}", test.message));
    }
  }
}

TEST(LazyLoadIndex, TheRootIsANamedListAndItsFieldsAreCheckedInOrder) {
  // A string vector is the wrong type for `compressed`, whatever its text.
  const Node bad_compressed = Node::strings({"x"});
  // Legend: the index, the message after "invalid lazy-load index: ".
  const struct {
    Node index;
    const char *message;
  } cases[] = {
      {Node::integer({1}), "index root must be a list"},
      {Node::list({Node::logical({1})}), "index root has no names attribute"},
      {Node::list({Node::logical({1})}).attr("names", Node::integer({1})),
       "index root has no names attribute"},
      {Node::list({Node::logical({1})}).attr("names", Node::strings({"a", "b"})),
       "index root names and values differ in length"},
      {named_list({{"compressed", Node::logical({1})}, {Str::na(), Node::null()}}),
       "index root contains an invalid field name: string is NA"},
      {named_list(
           {{"compressed", Node::logical({1})}, {Str("\xff", rds::Enc::Utf8), Node::null()}}),
       "index root contains an invalid field name: string bytes are not valid for the "
       "recorded encoding"},
      // `compressed` is broken and `variables` missing: the first is told.
      {named_list({{"compressed", bad_compressed}}),
       "'compressed' must be a scalar logical or integer"},
      {named_list({{"compressed", Node::logical({1})}}), "missing 'variables' field"},
      {named_list({{"compressed", Node::logical({1})},
                   {"variables", Node::list({})},
                   {"variables", Node::list({})}}),
       "index root repeats 'variables'"},
      {named_list({{"compressed", Node::logical({1})}, {"variables", Node::list({})}}),
       "missing 'references' field"},
      {named_list({{"variables", Node::list({})}, {"references", Node::list({})}}),
       "missing 'compressed' field"},
  };
  // Several cases have more than one fault, and the message shows which check comes first. With
  // only a valid `compressed`, both entry lists are missing and `variables` is named; with
  // `variables` given twice and `references` absent, the repetition is reported.
  for (const auto &test : cases) {
    EXPECT_EQ(parse_error(test.index), fmt::format("invalid lazy-load index: {}", test.message));
  }
}

TEST(LazyLoadIndex, OtherRootFieldsAreIgnored) {
  // The unknown field comes first and holds a string vector, so neither its position nor its type
  // may disturb the reading of the known ones.
  auto parsed = parse_lazy_load_index(decoded(named_list({{"extra", Node::strings({"x"})},
                                                          {"compressed", Node::logical({1})},
                                                          {"variables", Node::list({})},
                                                          {"references", Node::list({})}})));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_TRUE(parsed->variables.empty());
}

// The bound is where doubles stop telling neighbouring integers apart: 2^53 + 1 rounds to 2^53, so
// an offset of 2^53 could stand for either. The last accepted value is 2^53 - 1, or
// 9007199254740991. Negative zero counts as 0.
TEST(LazyLoadIndex, LocationsAreWholeNonNegativeNumbersBelowTwoTo53) {
  // Legend: the variable's value, its location or the message.
  const struct {
    Node value;
    // No value means the entry must be refused with `message` as the reason.
    std::optional<RecordLocation> location;
    const char *message;
  } cases[] = {
      {Node::integer({10, 20}), RecordLocation{10, 20}, ""},
      {pair(0, 5), RecordLocation{0, 5}, ""},
      {pair(-0.0, 5), RecordLocation{0, 5}, ""},
      {pair(9007199254740991.0, 1), RecordLocation{9007199254740991ULL, 1}, ""},
      {pair(0, 10.5), std::nullopt, "location is not a non-negative integer"},
      {pair(-1, 10), std::nullopt, "location is not a non-negative integer"},
      {Node::integer({-1, 10}), std::nullopt, "location is not a non-negative integer"},
      {pair(INFINITY, 1), std::nullopt, "location is not a non-negative integer"},
      {pair(NAN, 1), std::nullopt, "location is not a non-negative integer"},
      {pair(9007199254740992.0, 1), std::nullopt,
       "location exceeds the exactly representable integer range"},
      // The offset is tested before the length.
      {pair(9007199254740992.0, 0.5), std::nullopt,
       "location exceeds the exactly representable integer range"},
      {pair(0.5, 9007199254740992.0), std::nullopt, "location is not a non-negative integer"},
      {Node::real({1, rds::na_real(), 3}), std::nullopt, "NA location"},
      {Node::integer({1, rds::kNaInteger}), std::nullopt, "NA location"},
      {Node::real({1, 2, 3}), std::nullopt, "missing location"},
      {Node::integer({1}), std::nullopt, "missing location"},
      {Node::strings({"1", "2"}), std::nullopt, "expected a numeric offset/length pair"},
      {Node::logical({1, 1}), std::nullopt, "expected a numeric offset/length pair"},
      {Node::list({Node::integer({1}), Node::integer({2})}), std::nullopt,
       "expected a numeric offset/length pair"},
  };
  for (const auto &test : cases) {
    // The value is wrapped as the single variable "v", the name the error must carry. NA is looked
    // for before the count is judged: {1, NA, 3} is an "NA location", while {1, 2, 3} is a
    // "missing location".
    auto parsed = parse_lazy_load_index(
        decoded(index_of(Node::logical({1}), named_list({{"v", test.value}}))));
    if (test.location) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
      ASSERT_EQ(parsed->variables.size(), 1U);
      // Comparing the whole descriptor checks that the entry became a direct record, not just that
      // the two numbers are right.
      EXPECT_EQ(parsed->variables[0].descriptor, EntryDescriptor(DirectRecord{*test.location}));
    } else {
      ASSERT_FALSE(parsed.has_value()) << test.message;
      // The typed error is compared instead of its text, so the kind, the name and the reason must
      // all match.
      EXPECT_EQ(parsed.error(), LazyLoadError(LazyLoadError::InvalidVariable{"v", test.message}));
    }
  }
}

// Variables and references do not report a bad name alike. An NA name among the variables is an
// invalid variable shown as "<invalid name>", while one among the references makes the index
// itself invalid.
TEST(LazyLoadIndex, EntryListsNeedNamesUnlessEmpty) {
  // Legend: the variables, the references, the error's text (empty: parses).
  const struct {
    Node variables;
    Node references;
    // An empty message marks a case that must parse.
    const char *message;
  } cases[] = {
      {Node::list({}), Node::list({}), ""},
      {Node::list({}).attr("names", Node::strings({})), Node::list({}), ""},
      {Node::integer({1, 2}), Node::list({}),
       "invalid lazy-load index: 'variables' must be a list"},
      {Node::list({}), Node::strings({}), "invalid lazy-load index: 'references' must be a list"},
      {Node::list({pair(0, 1)}), Node::list({}),
       "invalid lazy-load index: 'variables' has no names attribute"},
      {Node::list({}), Node::list({pair(0, 1)}),
       "invalid lazy-load index: 'references' has no names attribute"},
      {Node::list({pair(0, 1), pair(1, 1)}).attr("names", Node::strings({"a"})), Node::list({}),
       "invalid lazy-load index: 'variables' has 1 names but 2 values"},
      {named_list({{Str::na(), pair(0, 1)}}), Node::list({}),
       "invalid variable \"<invalid name>\": string is NA"},
      {Node::list({}), named_list({{Str::na(), pair(0, 1)}}),
       "invalid lazy-load index: 'references' contains an invalid name: string is NA"},
      {Node::list({}), named_list({{"env::1", Node::real({0.5, 1})}}),
       "invalid lazy-load index: 'references' entry is malformed: location is not a "
       "non-negative integer"},
  };
  for (const auto &test : cases) {
    auto parsed = parse_lazy_load_index(
        decoded(index_of(Node::logical({1}), test.variables, test.references)));
    // The conversion to a string compares the contents; comparing the `const char *` with "" would
    // compare addresses.
    if (std::string(test.message).empty()) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error().message();
    } else {
      ASSERT_FALSE(parsed.has_value()) << test.message;
      EXPECT_EQ(parsed.error().message(), test.message);
    }
  }
}

// References are read more leniently than variables. A string vector is an error as a variable but
// is kept here as an entry without a location. A numeric pair with a bad number, such as {0.5, 1},
// is still refused, as the table above shows.
TEST(LazyLoadIndex, ReferenceEntriesThatAreNoLocationAreKeptAsOther) {
  auto parsed = parse_lazy_load_index(
      decoded(index_of(Node::logical({1}), Node::list({}),
                       named_list({{"env::1", pair(4, 8)},
                                   {"env::2", Node::strings({"x"})},
                                   {"env::3", named_list({{"other", pair(0, 1)}})},
                                   {"env::4", Node::list({pair(0, 1)})}}))));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  ASSERT_EQ(parsed->references.size(), 4U);
  EXPECT_EQ(parsed->references[0].descriptor, EntryDescriptor(DirectRecord{{4, 8}}));
  // Entry 0 is the one with a real location, so the loop over the others starts at 1.
  for (std::size_t index = 1; index < 4; ++index) {
    EXPECT_EQ(parsed->references[index].descriptor, EntryDescriptor(OtherRecord{})) << index;
  }
}

TEST(LazyLoadIndex, CompoundDescriptorsHoldAnEagerKeyAndDistinctLazyKeys) {
  // The first variable has both keys and a field of another name, which is dropped. Lazy key "b"
  // is an integer vector and "a" a real one, and both give the same kind of location.
  auto parsed = parse_lazy_load_index(decoded(index_of(
      Node::logical({1}),
      named_list(
          {{"compound", named_list({{"eagerKey", pair(0, 10)},
                                    {"ignored", Node::strings({"x"})},
                                    {"lazyKeys", named_list({{"a", pair(10, 5)},
                                                             {"b", Node::integer({15, 5})}})}})},
           {"lazy_only",
            named_list({{"lazyKeys", Node::list({}).attr("names", Node::strings({}))}})}}))));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  ASSERT_EQ(parsed->variables.size(), 2U);
  // The lazy keys are compared as a sequence, so they must keep the order they have in the index.
  const CompoundRecord expected{RecordLocation{0, 10},
                                {LazyKey{"a", {10, 5}}, LazyKey{"b", {15, 5}}}};
  EXPECT_EQ(parsed->variables[0].descriptor, EntryDescriptor(expected));
  // One of the two keys is enough to make a descriptor compound. An empty `lazyKeys` is accepted
  // because it has a `names` attribute; without one it is refused, as the next test shows.
  EXPECT_EQ(parsed->variables[1].descriptor, EntryDescriptor(CompoundRecord{std::nullopt, {}}));
}

TEST(LazyLoadIndex, MalformedCompoundDescriptorsNameTheirFault) {
  // This list is valid on its own, so when it is given twice the repetition is the only fault.
  const Node named_keys = named_list({{"a", pair(0, 1)}});
  // Legend: the variable's value, the message.
  const struct {
    Node value;
    const char *message;
  } cases[] = {
      {Node::list({pair(0, 1)}).attr("names", Node::strings({"eagerKey", "lazyKeys"})),
       "compound descriptor names and values differ in length"},
      {named_list({{"eagerKey", pair(0, 1)}, {"eagerKey", pair(0, 1)}}),
       "compound descriptor repeats eagerKey"},
      {named_list({{"lazyKeys", named_keys}, {"lazyKeys", named_keys}}),
       "compound descriptor repeats lazyKeys"},
      {named_list({{"eagerKey", Node::integer({1})}}), "expected an offset/length pair"},
      {named_list({{"eagerKey", Node::strings({"a", "b"})}}), "expected an offset/length pair"},
      {named_list({{"eagerKey", pair(0.5, 1)}}), "location is not a non-negative integer"},
      {named_list({{"lazyKeys", pair(0, 1)}}), "lazyKeys must be a named list"},
      {named_list({{"lazyKeys", Node::list({})}}), "lazyKeys has no names attribute"},
      {named_list({{"lazyKeys", Node::list({pair(0, 1)}).attr("names", Node::strings({}))}}),
       "lazyKeys names and values differ in length"},
      {named_list({{"lazyKeys", named_list({{"a", pair(0, 1)}, {"a", pair(1, 1)}})}}),
       "lazyKeys contains duplicate names"},
      {named_list({{"lazyKeys", named_list({{Str::na(), pair(0, 1)}})}}), "string is NA"},
      {named_list({{"lazyKeys", named_list({{"a", Node::real({1, 2, 3})}})}}),
       "expected an offset/length pair"},
      {named_list({{Str::na(), pair(0, 1)}}), "string is NA"},
      // A named list without either key is no descriptor at all.
      {named_list({{"other", pair(0, 1)}}), "expected a numeric offset/length pair"},
  };
  for (const auto &test : cases) {
    // A wrong shape has another message inside a compound descriptor than directly under a
    // variable: {1} as `eagerKey` is "expected an offset/length pair", while {1} as a variable is
    // a "missing location". Bad numbers, such as 0.5, share one message in both places.
    auto parsed = parse_lazy_load_index(
        decoded(index_of(Node::logical({1}), named_list({{"v", test.value}}))));
    ASSERT_FALSE(parsed.has_value()) << test.message;
    // Faults within `lazyKeys` are also reported against the variable "v", not against the inner
    // key.
    EXPECT_EQ(parsed.error(), LazyLoadError(LazyLoadError::InvalidVariable{"v", test.message}));
  }
}

// Repeated names are allowed among variables, while repeated lazy keys within one descriptor are
// refused.
TEST(LazyLoadIndex, ALookupFindsTheLastOfTwoVariablesWithOneName) {
  auto parsed = parse_lazy_load_index(decoded(
      index_of(Node::logical({1}),
               named_list({{"twice", pair(0, 1)}, {"once", pair(1, 1)}, {"twice", pair(2, 1)}}))));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  // Both entries stay in the list; only the lookup by name settles on one of them.
  EXPECT_EQ(parsed->variables.size(), 3U);
  const LazyLoadEntry *twice = lazy_load_lookup(*parsed, "twice");
  ASSERT_NE(twice, nullptr);
  // The two entries differ in their offsets, 0 and 2, so this shows that the later one was found.
  EXPECT_EQ(twice->descriptor, EntryDescriptor(DirectRecord{{2, 1}}));
  EXPECT_NE(lazy_load_lookup(*parsed, "once"), nullptr);
  // Names are matched with their case, and an absent or empty name gives a null pointer, which
  // callers must test before using the entry.
  EXPECT_EQ(lazy_load_lookup(*parsed, "Once"), nullptr);
  EXPECT_EQ(lazy_load_lookup(*parsed, ""), nullptr);
}

// ---- decompressing records ----

TEST(LazyLoadRecords, ZlibRecordsMustMatchTheirPrefixAndEndWithTheStream) {
  const std::string payload(100, 'p');
  // A zlib stream ends in a four-byte checksum. The cut case drops two bytes of it, so all the
  // payload is present and only the missing end of the stream can be the reason for the error.
  const std::string stream = rds::zlib(payload);
  // The declared length is passed separately from the body, so a case can claim 99, 101 or 121
  // bytes for a stream that holds 100.
  const auto with_prefix = [](std::uint32_t declared, const std::string &body) {
    std::string record;
    rds::append_word(record, declared);
    return record + body;
  };
  LazyLoadLimits small;
  // The stored limit is the larger one, so that each can be hit alone: 201 plain bytes break the
  // stored limit, while 121 pass it and break the output limit of 120.
  small.stored_record_bytes = 200;
  small.decompressed_record_bytes = 120;
  // Legend: what it shows, stored bytes, compression, limits, the result
  // (the payload) or the error's text.
  const struct {
    // Printed with each failure, since many cases share the same stream and some the same message.
    const char *what;
    std::string stored;
    RecordCompression compression;
    LazyLoadLimits limits;
    // No value means the call must fail with `message`.
    std::optional<std::string> payload;
    const char *message;
  } cases[] = {
      {"a valid record", with_prefix(100, stream), RecordCompression::Zlib, {}, payload, ""},
      {"a plain record", "plain bytes", RecordCompression::None, {}, "plain bytes", ""},
      {"an empty plain record", "", RecordCompression::None, {}, "", ""},
      {"a short prefix",
       "abc",
       RecordCompression::Zlib,
       {},
       std::nullopt,
       "compressed record is shorter than its four-byte length prefix"},
      {"a prefix claiming more",
       with_prefix(101, stream),
       RecordCompression::Zlib,
       {},
       std::nullopt,
       "record declares 101 decompressed bytes but contains 100"},
      {"a prefix claiming less",
       with_prefix(99, stream),
       RecordCompression::Zlib,
       {},
       std::nullopt,
       "record declares 99 decompressed bytes but contains 100"},
      {"a byte after the stream",
       with_prefix(100, stream + "x"),
       RecordCompression::Zlib,
       {},
       std::nullopt,
       "record has 1 trailing bytes after its compressed stream"},
      {"a cut stream",
       with_prefix(100, stream.substr(0, stream.size() - 2)),
       RecordCompression::Zlib,
       {},
       std::nullopt,
       "record decompression failed: unexpected end of compressed stream"},
      {"no zlib stream",
       with_prefix(100, "not zlib"),
       RecordCompression::Zlib,
       {},
       std::nullopt,
       "record decompression failed: incorrect header check"},
      {"a stored record over its limit", std::string(201, 'x'), RecordCompression::None, small,
       std::nullopt, "stored record exceeds the 200-byte limit"},
      {"a plain record over the output limit", std::string(121, 'x'), RecordCompression::None,
       small, std::nullopt, "decompressed record exceeds the 120-byte limit"},
      {"a declared length over the limit", with_prefix(121, stream), RecordCompression::Zlib, small,
       std::nullopt, "decompressed record exceeds the 120-byte limit"},
      {"the declared length is tested before the kind", with_prefix(121, stream),
       RecordCompression::Bzip2, small, std::nullopt,
       "decompressed record exceeds the 120-byte limit"},
      {"bzip2",
       with_prefix(100, stream),
       RecordCompression::Bzip2,
       {},
       std::nullopt,
       "record compression Bzip2 is not supported"},
      {"xz",
       with_prefix(100, stream),
       RecordCompression::Xz,
       {},
       std::nullopt,
       "record compression Xz is not supported"},
  };
  for (const auto &test : cases) {
    // A plain record has no prefix, so its own size is held against the output limit and it may be
    // empty. For the other kinds the declared length is checked before the compression is looked
    // at: a bzip2 record declaring 121 bytes is too large, and one declaring 100 is unsupported.
    auto result = decompress_lazy_load_record(test.stored, test.compression, test.limits);
    if (test.payload) {
      ASSERT_TRUE(result.has_value()) << test.what << ": " << result.error().message();
      EXPECT_EQ(*result, *test.payload) << test.what;
    } else {
      ASSERT_FALSE(result.has_value()) << test.what;
      EXPECT_EQ(result.error().message(), test.message) << test.what;
    }
  }
}

TEST(LazyLoadRecords, OutputReachingTheCapIsASizeErrorEvenWithTrailingBytes) {
  // The prefix understates the output, and bytes follow the stream: once
  // the output passes the limit the rest is never decoded, so the size is
  // what is reported.
  LazyLoadLimits limits;
  // The record declares 50 bytes, which passes this limit, but unpacks to 1000. The limit must
  // therefore also hold while decompressing, not just for the declared length.
  limits.decompressed_record_bytes = 64;
  std::string record;
  rds::append_word(record, 50);
  record += rds::zlib(std::string(1000, 'q')) + "trailing";
  auto result = decompress_lazy_load_record(record, RecordCompression::Zlib, limits);
  ASSERT_FALSE(result.has_value());
  // The error carries the limit, 64, not a size reached. A size mismatch or trailing bytes would
  // also be true of this record, so the kind of error matters here.
  EXPECT_EQ(result.error(), LazyLoadError(LazyLoadError::DecompressedTooLarge{64}));

  // At exactly the limit the record is whole.
  std::string exact;
  // The declared and the real length are both 64, so the limit is inclusive and filling the output
  // completely is not taken for an overrun.
  rds::append_word(exact, 64);
  exact += rds::zlib(std::string(64, 'q'));
  auto whole = decompress_lazy_load_record(exact, RecordCompression::Zlib, limits);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  EXPECT_EQ(whole->size(), 64U);
}

// ---- databases on disk ----

class LazyLoadDatabase : public ::testing::Test {
protected:
  [[nodiscard]] Path index_path() const { return Path((dir_ / "db.rdx").string()); }
  [[nodiscard]] Path data_path() const { return Path((dir_ / "db.rdb").string()); }

  void write(const fs::path &file, const std::string &bytes) const {
    // Binary mode keeps the bytes as they are, and the temporary stream closes at the end of the
    // statement, so the file is complete before a test opens it. An existing file is replaced.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Writes the index alone, gzip-compressed, and leaves the data file to the test. That makes it
  // possible to describe ranges or a compression that do not fit the data.
  void write_index(const Node &index) const {
    write(dir_ / "db.rdx", rds::gzip(rds::serialize(index)));
  }

  // Must stay declared before `dir_`, whose initializer reads its path: members are initialized in
  // the order of their declaration.
  orvex::testing::TempDir scratch_;
  fs::path dir_{scratch_.path()};
};

TEST_F(LazyLoadDatabase, RecordsReadBackAsTheValuesWritten) {
  // The class attribute makes the comparison below cover attributes as well as plain values.
  const Node first = Node::strings({"first"}).attr("class", Node::strings({"note"}));
  const Node second = Node::list({Node::integer({1, 2}), Node::logical({0})});
  rds::write_lazy_load_db(dir_ / "db",
                          {{"first", rds::serialize(first)}, {"second", rds::serialize(second)}});
  auto database = open_lazy_load_db(index_path(), data_path());
  ASSERT_TRUE(database.has_value()) << database.error().message();
  EXPECT_EQ(database->index.compression, RecordCompression::Zlib);
  EXPECT_EQ(database->data_path, data_path());
  for (const auto &[name, node] : {std::pair<std::string, Node>{"first", first},
                                   std::pair<std::string, Node>{"second", second}}) {
    auto record = read_lazy_load_record(*database, name);
    ASSERT_TRUE(record.has_value()) << record.error().message();
    // The decompressed bytes must equal the serialized form exactly, with the length prefix
    // removed.
    EXPECT_EQ(record->decompressed, rds::serialize(node));
    EXPECT_EQ(record->compression, RecordCompression::Zlib);
    // The stored bytes are the compressed ones as they lie in the data file, so their count is the
    // length from the index, not that of the decompressed value.
    EXPECT_EQ(record->stored.size(), record->location.length);
    // Decoding both sides checks the value as well, by the same route a user of the record would
    // take.
    EXPECT_EQ(decode_rds(record->decompressed).value(), decoded(node));
  }
}

TEST_F(LazyLoadDatabase, ARecordMayEndAtTheEndOfTheDataFileButNotAfterIt) {
  const std::string record = rds::lazy_load_record(rds::serialize(Node::integer({9})));
  // The three bytes in front put the record at offset 3, so a reader that ignored the offset would
  // fail on the entry "exact".
  write(dir_ / "db.rdb", "pad" + record);
  const auto length = static_cast<double>(record.size());
  // "exact" ends on the last byte of the file and "over" one byte past it. The offset of "far",
  // 1e15, is still below 2^53, so the index accepts it and only the comparison with the file's
  // size can refuse it.
  write_index(index_of(Node::logical({1}), named_list({{"exact", pair(3, length)},
                                                       {"over", pair(3, length + 1)},
                                                       {"far", pair(1e15, 1)}})));
  // Opening succeeds although two entries point outside the data file: ranges are checked when a
  // record is read, so a bad entry does not hide the good ones.
  auto database = open_lazy_load_db(index_path(), data_path());
  ASSERT_TRUE(database.has_value()) << database.error().message();
  EXPECT_TRUE(read_lazy_load_record(*database, "exact").has_value());
  const std::uint64_t size = record.size() + 3;
  EXPECT_EQ(read_lazy_load_record(*database, "over").error().message(),
            fmt::format("record range (3, {}) is outside data file of {} bytes", record.size() + 1,
                        size));
  EXPECT_EQ(
      read_lazy_load_record(*database, "far").error().message(),
      fmt::format("record range (1000000000000000, 1) is outside data file of {} bytes", size));
}

TEST_F(LazyLoadDatabase, ARangeThatOverflowsIsRefused) {
  write(dir_ / "db.rdb", "data");
  auto identity = read_file_identity(data_path());
  ASSERT_TRUE(identity.has_value());
  // The database is put together by hand because an index file cannot express this offset: the
  // parser refuses locations from 2^53 on. The identity comes from the real file, so it matches
  // when the record is read.
  LazyLoadDb database{data_path(), {}, *identity, {}};
  // The end of the range would be UINT64_MAX - 1 + 2, which wraps around to 0. Compared with the
  // file's size without an overflow check, that end would seem to lie inside the four bytes.
  database.index.variables.push_back(LazyLoadEntry{"huge", DirectRecord{{UINT64_MAX - 1, 2}}});
  // An entry added by hand needs its position recorded too; 0 is its index in `variables`.
  database.index.variable_positions.emplace("huge", 0);
  EXPECT_EQ(read_lazy_load_record(database, "huge").error().message(),
            fmt::format("record range ({}, 2) overflows", UINT64_MAX - 1));
}

TEST_F(LazyLoadDatabase, NamesThatAreNoDirectRecordAreRefused) {
  write(dir_ / "db.rdb", std::string(10, 'x'));
  // The eager key covers exactly the ten bytes of the file, so the range is not at fault. The read
  // is refused because the descriptor is compound.
  write_index(index_of(Node::logical({1}),
                       named_list({{"compound", named_list({{"eagerKey", pair(0, 10)}})}})));
  auto database = open_lazy_load_db(index_path(), data_path());
  ASSERT_TRUE(database.has_value()) << database.error().message();
  EXPECT_EQ(read_lazy_load_record(*database, "compound").error().message(),
            "record reference \"compound\" does not address a direct record");
  // The newline of the name appears as a backslash and an n, so a strange name cannot break the
  // message over two lines.
  EXPECT_EQ(read_lazy_load_record(*database, "missing\n").error().message(),
            "unknown variable \"missing\\n\"");
}

TEST_F(LazyLoadDatabase, ReferencesAreReadByTheirKeyApartFromVariables) {
  // Two records: "env::1" is a reference, "x" a variable; each is found
  // only in its own list.
  const std::string env = rds::lazy_load_record(rds::serialize(Node::strings({"env"})));
  const std::string var = rds::lazy_load_record(rds::serialize(Node::integer({7})));
  write(dir_ / "db.rdb", env + var);
  const auto env_length = static_cast<double>(env.size());
  // The records lie back to back: the reference starts at 0 and the variable at `env_length`.
  // Reading with the wrong location would give the other record or a broken one.
  write_index(index_of(
      Node::logical({1}), named_list({{"x", pair(env_length, static_cast<double>(var.size()))}}),
      named_list({{"env::1", pair(0, env_length)}, {"env::2", Node::strings({"no location"})}})));
  auto database = open_lazy_load_db(index_path(), data_path());
  ASSERT_TRUE(database.has_value()) << database.error().message();
  auto record = read_lazy_load_reference(*database, "env::1");
  ASSERT_TRUE(record.has_value()) << record.error().message();
  EXPECT_EQ(record->decompressed, rds::serialize(Node::strings({"env"})));
  // A key missing from the references is also reported as an unknown variable, so the message
  // alone does not tell which list was searched.
  EXPECT_EQ(read_lazy_load_reference(*database, "x").error().message(), "unknown variable \"x\"");
  EXPECT_EQ(read_lazy_load_record(*database, "env::1").error().message(),
            "unknown variable \"env::1\"");
  // An entry without a location gets through opening and is refused only when it is read.
  EXPECT_EQ(read_lazy_load_reference(*database, "env::2").error().message(),
            "record reference \"env::2\" does not address a direct record");
}

TEST_F(LazyLoadDatabase, AStoredRecordOverTheLimitIsRefusedBeforeItIsRead) {
  rds::write_lazy_load_db(dir_ / "db",
                          {{"big", rds::serialize(Node::strings({std::string(4000, 'a')}))}});
  LazyLoadLimits limits;
  // The limits are given on opening and the reads below take none, so the database has to carry
  // them. The limit is on the bytes stored in the file: the text shrinks a lot when compressed,
  // but not to 10 bytes.
  limits.stored_record_bytes = 10;
  auto database = open_lazy_load_db(index_path(), data_path(), limits);
  ASSERT_TRUE(database.has_value()) << database.error().message();
  EXPECT_EQ(read_lazy_load_record(*database, "big").error().message(),
            "stored record exceeds the 10-byte limit");
}

TEST_F(LazyLoadDatabase, ADataFileTouchedAfterOpeningFailsEveryRead) {
  rds::write_lazy_load_db(dir_ / "db", {{"a", rds::serialize(Node::integer({1}))},
                                        {"b", rds::serialize(Node::integer({2}))}});
  auto database = open_lazy_load_db(index_path(), data_path());
  ASSERT_TRUE(database.has_value()) << database.error().message();
  // One read succeeds before the file is touched, so the failures below come from the change and
  // not from the way the database was written.
  ASSERT_TRUE(read_lazy_load_record(*database, "a").has_value());
  const fs::path data = dir_ / "db.rdb";
  // The time is moved an hour back and the bytes stay the same. The change must thus be noticed
  // from the modification time alone, even when it is older, and the large step does not depend on
  // how finely the file system keeps time.
  fs::last_write_time(data, fs::last_write_time(data) - std::chrono::hours(1));
  // "a" was already read and is asked for again, so neither an earlier success nor an earlier
  // failure may change the answer.
  for (const char *name : {"a", "b", "a"}) {
    EXPECT_EQ(read_lazy_load_record(*database, name).error(),
              LazyLoadError(LazyLoadError::DataFileChanged{}));
  }
  // Opened again, it reads.
  auto reopened = open_lazy_load_db(index_path(), data_path());
  // Opening takes the file's identity anew, which is how a caller recovers after a change.
  ASSERT_TRUE(reopened.has_value());
  EXPECT_TRUE(read_lazy_load_record(*reopened, "b").has_value());
}

TEST_F(LazyLoadDatabase, ABzip2DatabaseRefusesEveryRecord) {
  const std::string record = rds::lazy_load_record(rds::serialize(Node::integer({1})));
  write(dir_ / "db.rdb", record);
  // The index declares compression 2, which is bzip2, though the record itself is a zlib one.
  // Opening accepts the kind, and the refusal comes with the read, before the bytes could matter.
  write_index(index_of(Node::integer({2}),
                       named_list({{"a", pair(0, static_cast<double>(record.size()))}})));
  auto database = open_lazy_load_db(index_path(), data_path());
  ASSERT_TRUE(database.has_value()) << database.error().message();
  EXPECT_EQ(database->index.compression, RecordCompression::Bzip2);
  EXPECT_EQ(read_lazy_load_record(*database, "a").error().message(),
            "record compression Bzip2 is not supported");
}

TEST_F(LazyLoadDatabase, OpeningNamesTheFileThatCannotBeRead) {
  // A valid pair is written first, so in each call below the missing path is the only fault and
  // the message must name that path.
  rds::write_lazy_load_db(dir_ / "db", {{"a", rds::serialize(Node::integer({1}))}});
  const Path missing((dir_ / "missing.rdx").string());
  EXPECT_EQ(open_lazy_load_db(missing, data_path()).error().message(),
            fmt::format("I/O error at {}: No such file or directory", missing.str()));
  const Path missing_data((dir_ / "missing.rdb").string());
  EXPECT_EQ(open_lazy_load_db(index_path(), missing_data).error().message(),
            fmt::format("I/O error at {}: No such file or directory", missing_data.str()));
  EXPECT_EQ(read_file_identity(missing).error().message(),
            fmt::format("I/O error at {}: No such file or directory", missing.str()));
}

TEST_F(LazyLoadDatabase, AnIndexMayReachItsLimitButNotPassIt) {
  rds::write_lazy_load_db(dir_ / "db", {{"a", rds::serialize(Node::integer({1}))}});
  // The limit applies to the index file as it lies on disk, compressed, so the file's own size is
  // the exact boundary.
  const auto size = static_cast<std::uint64_t>(fs::file_size(dir_ / "db.rdx"));
  LazyLoadLimits limits;
  limits.index_bytes = size;
  EXPECT_TRUE(open_lazy_load_db(index_path(), data_path(), limits).has_value());
  // One byte less is enough to refuse the index, and the message gives the limit, not the size of
  // the file.
  limits.index_bytes = size - 1;
  EXPECT_EQ(open_lazy_load_db(index_path(), data_path(), limits).error().message(),
            fmt::format("lazy-load index exceeds the {}-byte limit", size - 1));
}

TEST_F(LazyLoadDatabase, AnIndexThatIsNoRdsFileIsInvalid) {
  write(dir_ / "db.rdx", "not an index");
  // The data file exists, though empty, so the errors can only come from the index.
  write(dir_ / "db.rdb", "");
  // The six bytes shown are the start of the text, "not an" in hexadecimal. The decoder's message
  // is passed on behind the index prefix.
  EXPECT_EQ(open_lazy_load_db(index_path(), data_path()).error().message(),
            "invalid lazy-load index: unknown RDS envelope magic bytes [6e, 6f, 74, 20, 61, 6e]");
  // Replaces the file with a well-formed one whose root is a string vector, so decoding succeeds
  // and the check of the root is what fails.
  write_index(Node::strings({"x"}));
  EXPECT_EQ(open_lazy_load_db(index_path(), data_path()).error().message(),
            "invalid lazy-load index: index root must be a list");
}

// ---- error texts ----

TEST(LazyLoadErrors, EveryErrorHasItsText) {
  using E = LazyLoadError;
  // Legend: the error, its text.
  const struct {
    LazyLoadError error;
    // Names are quoted with a quotation mark, a tab or a newline escaped, while paths and reasons
    // are put in as they are.
    const char *message;
  } cases[] = {
      {E::Io{Path("/lib/db.rdb"), "Permission denied"},
       "I/O error at /lib/db.rdb: Permission denied"},
      {E::IndexTooLarge{268435456}, "lazy-load index exceeds the 268435456-byte limit"},
      {E::IndexChanged{}, "lazy-load index changed while it was being read"},
      {E::InvalidIndex{"missing 'variables' field"},
       "invalid lazy-load index: missing 'variables' field"},
      {E::InvalidVariable{"a\"b", "NA location"}, "invalid variable \"a\\\"b\": NA location"},
      {E::VariableNotFound{"x\ty"}, "unknown variable \"x\\ty\""},
      {E::NotDirectRecord{"c"}, "record reference \"c\" does not address a direct record"},
      {E::UnsupportedCompression{RecordCompression::Xz}, "record compression Xz is not supported"},
      {E::UnsupportedCompression{RecordCompression::None},
       "record compression None is not supported"},
      {E::RangeOverflow{1, 2}, "record range (1, 2) overflows"},
      {E::RangeOutsideFile{1, 2, 3}, "record range (1, 2) is outside data file of 3 bytes"},
      {E::StoredTooLarge{5}, "stored record exceeds the 5-byte limit"},
      {E::DecompressedTooLarge{6}, "decompressed record exceeds the 6-byte limit"},
      {E::ShortRecord{}, "compressed record is shorter than its four-byte length prefix"},
      {E::SizeMismatch{100, 99}, "record declares 100 decompressed bytes but contains 99"},
      {E::DecompressionFailed{"incorrect header check"},
       "record decompression failed: incorrect header check"},
      {E::TrailingBytes{1}, "record has 1 trailing bytes after its compressed stream"},
      {E::DataFileChanged{}, "data file changed while it was being read"},
  };
  // The errors are built directly, so texts are covered that no read above brings about, such as
  // an index that changed during reading or `None` as an unsupported compression.
  for (const auto &test : cases) {
    EXPECT_EQ(test.error.message(), test.message);
  }
  EXPECT_EQ(to_string(RecordCompression::Zlib), "Zlib");
}

TEST(LazyLoadErrors, TheLimitsDefaultTo256MiB) {
  // 256 MiB is 256 * 1024 * 1024 = 268435456 bytes. Callers that pass no limits get these values,
  // so changing a default changes what they accept.
  const LazyLoadLimits limits;
  EXPECT_EQ(limits.index_bytes, 268'435'456U);
  EXPECT_EQ(limits.stored_record_bytes, 268'435'456U);
  EXPECT_EQ(limits.decompressed_record_bytes, 268'435'456U);
}

} // namespace
} // namespace orvex::marlet
