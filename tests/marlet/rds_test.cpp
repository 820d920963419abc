// The RDS decoder: the envelope, the values R writes, what is consumed and
// what is refused, the limits that keep a hostile stream from exhausting
// memory or the stack, and the exact text of every error.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "marlet/rds.hpp"
#include "tests/support/rds_writer.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::marlet {
namespace {

namespace rds = orvex::test::rds;
using rds::Node;
using rds::Str;
using rds::Writer;
namespace code = rds::code;

// "X\n", three version words, and the length and bytes of "UTF-8".
constexpr std::uint64_t kHeader3 = 23;
// "X\n" and three version words.
constexpr std::uint64_t kHeader2 = 14;

// EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so need a
// function returning void. After a failure the caller goes on with a default RValue, and the
// decoder's message is already in the test output.
RValue decode_ok(const std::string &bytes, const DecodeLimits &limits = {}) {
  auto value = decode_rds(bytes, limits);
  EXPECT_TRUE(value.has_value()) << value.error().message();
  return value ? std::move(*value) : RValue{};
}

// The counterpart of `decode_ok`. If the bytes decode after all, the failure is recorded and an
// InvalidStringBytes error stands in. None of the callers expects that error from a stream, so
// their own comparison fails as well instead of passing by accident.
RdsDecodeError decode_error(const std::string &bytes, const DecodeLimits &limits = {}) {
  auto value = decode_rds(bytes, limits);
  EXPECT_FALSE(value.has_value());
  return value ? RdsDecodeError(RdsDecodeError::InvalidStringBytes{}) : value.error();
}

// The result has two layers: the outer one says whether the bytes could be converted, the inner
// one whether there is a text at all. A failed conversion and an NA both come back as "<NA>", but
// only the failed conversion also fails the test. Tests that are about NA therefore look at
// `has_value()` instead of this text.
std::string text_of(const RString &string) {
  auto text = r_string_to_utf8(string);
  EXPECT_TRUE(text.has_value());
  return text && *text ? (*text)->str() : std::string("<NA>");
}

// ---- the envelope ----

TEST(RdsEnvelope, RecognisesEachWrapperAndRefusesAllButGzip) {
  // Used twice below. Bare, it has no known wrapper and is refused by its first bytes. Inside gzip
  // it passes the envelope and reaches the decoder, which refuses the marker 'A', '\n' as the
  // decimal bytes 65 and 10.
  const std::string ascii_format = "A\n3\n262658\n197888\n5\nUTF-8\n";
  // Legend: input, the error's text.
  const struct {
    // Inputs that contain a NUL are given an explicit length, since a plain literal would end
    // there: the xz case is 6 magic bytes plus the 4 of "rest", hence 10. The literal is split
    // after \xFD because '7' is a hex digit and would otherwise be read as part of the escape.
    std::string input;
    // An unknown wrapper is reported by at most its first six bytes, in hex. "X\n" alone is a
    // complete plain wrapper, so its failure comes from the decoder, which misses the 4-byte
    // version word at offset 2. The decoder's text is passed on unchanged.
    std::string message;
  } cases[] = {
      {"", "unknown RDS envelope magic bytes []"},
      {"X", "unknown RDS envelope magic bytes [58]"},
      {ascii_format, "unknown RDS envelope magic bytes [41, 0a, 33, 0a, 32, 36]"},
      {std::string("\xFD"
                   "7zXZ\0rest",
                   10),
       "xz support is disabled"},
      {"BZh91AY", "bzip2 support is disabled"},
      {"\x28\xB5\x2F\xFD\x01", "zstd support is disabled"},
      // Too short for the wrapper it starts like.
      {std::string("\xFD"
                   "7zXZ",
                   5),
       "unknown RDS envelope magic bytes [fd, 37, 7a, 58, 5a]"},
      {"BZ", "unknown RDS envelope magic bytes [42, 5a]"},
      {"X\n", "unexpected end of input at byte offset 2 while reading 4 bytes (0 remaining)"},
      {rds::gzip(ascii_format), "unsupported RDS format marker bytes [65, 10] at byte offset 0"},
      {rds::serialize(Node::null(), 4),
       "unsupported RDS serialization format version 4 at byte offset 2"},
  };
  for (const auto &test : cases) {
    auto value = read_rds_file(test.input);
    // The error may only be taken from a result that holds one, so a success has to end the test
    // here.
    ASSERT_FALSE(value.has_value()) << test.message;
    EXPECT_EQ(value.error().message(), test.message);
  }
}

// Callers tell failures apart by their type and not only by their text. The six bytes are the
// shortest input recognised as xz; the table above shows five being reported as unknown magic.
TEST(RdsEnvelope, DisabledWrappersAndDecodeErrorsKeepTheirKind) {
  auto xz = read_rds_file(std::string("\xFD"
                                      "7zXZ\0",
                                      6));
  ASSERT_FALSE(xz.has_value());
  ASSERT_NE(xz.error().as<RdsEnvelopeError::Disabled>(), nullptr);
  EXPECT_EQ(xz.error().as<RdsEnvelopeError::Disabled>()->kind, EnvelopeKind::Xz);

  auto decode = read_rds_file(std::string("X\n"));
  ASSERT_FALSE(decode.has_value());
  const auto *wrapped = decode.error().as<RdsEnvelopeError::Decode>();
  ASSERT_NE(wrapped, nullptr);
  // The wrapped error keeps its fields: at offset 2, 4 bytes were wanted and 0 remained.
  EXPECT_EQ(wrapped->error, RdsDecodeError(RdsDecodeError::UnexpectedEof{2, 4, 0}));
}

// The wrapper must not influence the value, in either supported version. The two versions differ
// in their headers, because version 3 adds the name of the native encoding.
TEST(RdsEnvelope, PlainAndGzipFilesDecodeAlike) {
  const Node value = Node::list({Node::strings({"a", "b"}), Node::integer({1, 2, 3})})
                         .attr("names", Node::strings({"x", "y"}));
  for (const std::uint32_t version : {2U, 3U}) {
    const std::string serialized = rds::serialize(value, version);
    auto plain = read_rds_file(serialized);
    auto wrapped = read_rds_file(rds::gzip(serialized));
    ASSERT_TRUE(plain.has_value()) << plain.error().message();
    ASSERT_TRUE(wrapped.has_value()) << wrapped.error().message();
    EXPECT_EQ(*plain, *wrapped);
    // Two equally wrong results would also compare equal, so the list and its two elements are
    // checked directly.
    ASSERT_NE(plain->as<RList>(), nullptr);
    EXPECT_EQ(plain->as<RList>()->values.size(), 2U);
  }
}

// The input is one byte over the limit and starts like a plain stream. The expected text still
// speaks of compressed input, because the raw size is tested before the wrapper is looked at. The
// zeros after the marker never have to form a valid stream.
TEST(RdsEnvelope, TheInputSizeIsCheckedFirstEvenForPlainInput) {
  std::string oversized(std::size_t{268'435'456} + 1, '\0');
  oversized[0] = 'X';
  oversized[1] = '\n';
  auto value = read_rds_file(oversized);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message(), "compressed input exceeds the 268435456-byte limit");
}

// The limit is measured on the bytes handed to the decoder: the inflated size for gzip, the
// input's own size for a plain file. Both forms must therefore pass at exactly `serialized.size()`
// and fail with the same text one byte below it.
TEST(RdsEnvelope, DecompressedOutputMayReachTheLimitButNotPassIt) {
  const std::string serialized = rds::serialize(Node::strings({std::string(5000, 'z')}));
  const std::string gzipped = rds::gzip(serialized);
  RdsFileLimits limits;
  limits.max_decompressed_bytes = serialized.size();
  EXPECT_TRUE(read_rds_file(gzipped, limits).has_value());
  EXPECT_TRUE(read_rds_file(serialized, limits).has_value());

  limits.max_decompressed_bytes = serialized.size() - 1;
  const std::string message =
      fmt::format("decompressed input exceeds the {}-byte limit", serialized.size() - 1);
  for (const std::string &input : {gzipped, serialized}) {
    auto refused = read_rds_file(input, limits);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), message);
  }
}

// A gzip member ends in eight bytes, a 4-byte CRC and then the 4-byte length of the uncompressed
// data, both little-endian. The cases damage each part in turn, cut the stream short, and name a
// compression method other than deflate.
TEST(RdsEnvelope, ABrokenGzipStreamIsADecompressionFailure) {
  const std::string gzipped = rds::gzip(rds::serialize(Node::integer({1, 2, 3})));
  std::string bad_crc = gzipped;
  // Eight bytes from the end is the first byte of the CRC. The compressed data before it stays
  // intact, so the failure can only come from comparing checksums.
  bad_crc[bad_crc.size() - 8] = static_cast<char>(bad_crc[bad_crc.size() - 8] ^ 0xFF);
  std::string bad_length = gzipped;
  // The last byte is the highest of the stored length, so flipping its lowest bit changes that
  // length by 2^24. The CRC still matches, which leaves the length check to fail.
  bad_length[bad_length.size() - 1] = static_cast<char>(bad_length[bad_length.size() - 1] ^ 1);
  // Legend: input, the error's text.
  const struct {
    // Dropping the last 4 bytes removes the stored length but keeps the CRC, so the stream ends
    // inside its trailer. In the hand-made header the third byte is the method, 9, where deflate
    // is 8.
    std::string input;
    std::string message;
  } cases[] = {
      {bad_crc, "gzip decompression failed: incorrect data check"},
      {bad_length, "gzip decompression failed: incorrect length check"},
      {gzipped.substr(0, gzipped.size() - 4),
       "gzip decompression failed: unexpected end of compressed stream"},
      {std::string("\x1f\x8b\x09\x00", 4), "gzip decompression failed: unknown compression method"},
  };
  for (const auto &test : cases) {
    auto value = read_rds_file(test.input);
    ASSERT_FALSE(value.has_value()) << test.message;
    EXPECT_EQ(value.error().message(), test.message);
  }
}

// Gzip allows several members one after another in a file. Here the value comes from the first,
// and a second one that is no RDS stream does not turn the result into an error.
TEST(RdsEnvelope, OnlyTheFirstGzipMemberIsRead) {
  const std::string first = rds::gzip(rds::serialize(Node::integer({7})));
  auto value = read_rds_file(first + rds::gzip("garbage that is no serialisation"));
  ASSERT_TRUE(value.has_value()) << value.error().message();
  EXPECT_EQ(value->as<RInteger>()->values, (std::vector<std::optional<std::int32_t>>{7}));
}

// ---- values ----

TEST(RdsDecode, AtomicVectorsKeepTheirElementsAndNas) {
  // A logical is an int32 in the stream but one byte in memory. Any other non-zero value must
  // become 1, as 5 does here, or two TRUE values could compare unequal. NA gets its own byte
  // value, `RLogical::kNa`.
  const RValue logical = decode_ok(rds::serialize(Node::logical({0, 1, rds::kNaInteger, 5})));
  EXPECT_EQ(logical.as<RLogical>()->values, (std::vector<std::uint8_t>{0, 1, RLogical::kNa, 1}));

  const RValue integer =
      decode_ok(rds::serialize(Node::integer({0, -7, rds::kNaInteger, INT32_MAX})));
  // An integer has no spare value for NA in memory, so each element is an optional. INT32_MAX is
  // an ordinary number and must come through as one.
  EXPECT_EQ(integer.as<RInteger>()->values,
            (std::vector<std::optional<std::int32_t>>{0, -7, std::nullopt, INT32_MAX}));

  // An NA string and an empty string are different values: the first has no content, the second
  // has content of length zero.
  const RValue strings = decode_ok(rds::serialize(Node::strings({"a", Str::na(), ""})));
  ASSERT_EQ(strings.as<RStrings>()->values.size(), 3U);
  EXPECT_EQ(text_of(strings.as<RStrings>()->values[0]), "a");
  EXPECT_FALSE(strings.as<RStrings>()->values[1].has_value());
  EXPECT_EQ(text_of(strings.as<RStrings>()->values[2]), "");
}

// NA is a NaN with a particular payload, so both conditions count: the value must be a NaN, and
// its low 32 bits must be 1954, which is 0x7A2 (7 * 256 + 10 * 16 + 2). The sign and the quiet bit
// play no part. The finite number ending in 0x7A2 shows why the low word alone is not enough.
TEST(RdsDecode, ADoubleIsNaExactlyWhenItIsANanWithLowWord1954) {
  // Legend: the bit pattern written, whether it reads as NA.
  const struct {
    std::uint64_t bits;
    bool is_na;
  } cases[] = {
      {0x7FF00000000007A2ULL, true},  // R's NA as written
      {0x7FF80000000007A2ULL, true},  // the same NA with the quiet bit set
      {0xFFF80000000007A2ULL, true},  // and with the sign bit
      {0x7FF8000000000000ULL, false}, // R's NaN
      {0x7FF0000000000000ULL, false}, // Inf
      {0x3FF00000000007A2ULL, false}, // a finite number whose low word is 1954
      {0x0000000000000000ULL, false},
  };
  for (const auto &test : cases) {
    const RValue value = decode_ok(rds::serialize(Node::real_bits({test.bits})));
    const auto &element = value.as<RReal>()->values.at(0);
    EXPECT_EQ(!element.has_value(), test.is_na) << std::hex << test.bits;
    if (element) {
      // The bits are compared because a NaN is unequal to itself, so comparing doubles would fail
      // for the plain NaN case.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*element), test.bits);
    }
  }
}

// Attributes are a sequence and not a map: the order of the stream survives and a repeated name is
// not merged.
TEST(RdsDecode, ListsKeepAttributesInStreamOrderAndRepeatedNamesTwice) {
  const RValue value = decode_ok(rds::serialize(Node::list({Node::integer({1}), Node::null()})
                                                    .attr("names", Node::strings({"a", "b"}))
                                                    .attr("class", Node::strings({"first"}))
                                                    .attr("class", Node::strings({"second"}))));
  ASSERT_EQ(value.attributes.size(), 3U);
  EXPECT_EQ(value.attributes[0].name.view(), "names");
  EXPECT_EQ(value.attributes[1].name.view(), "class");
  EXPECT_EQ(value.attributes[2].name.view(), "class");
  // Lookup returns the first match, so of the two "class" entries "first" wins. It compares case
  // exactly, and a name that is absent gives a null pointer.
  const RValue *klass = attribute(value, "class");
  ASSERT_NE(klass, nullptr);
  EXPECT_EQ(text_of(klass->as<RStrings>()->values.at(0)), "first");
  EXPECT_EQ(attribute(value, "Class"), nullptr);
  const auto &elements = value.as<RList>()->values;
  ASSERT_EQ(elements.size(), 2U);
  EXPECT_NE(elements[0].as<RInteger>(), nullptr);
  // A NULL element keeps its place in the list; dropping it would shift the elements against their
  // names.
  EXPECT_NE(elements[1].as<RNil>(), nullptr);
}

// Attributes can hang on any of these values, including NULL and a symbol, and at any level. The
// element itself must keep its kind when it carries some.
TEST(RdsDecode, AttributesOfNestedValuesAndNullsAreKept) {
  const RValue value = decode_ok(
      rds::serialize(Node::list({Node::strings({"x"}).attr("Rd_tag", Node::strings({"TEXT"})),
                                 Node::null().attr("note", Node::logical({1})),
                                 Node::symbol("s").attr("tag", Node::integer({3}))})));
  const auto &elements = value.as<RList>()->values;
  ASSERT_EQ(elements.size(), 3U);
  EXPECT_EQ(text_of(attribute(elements[0], "Rd_tag")->as<RStrings>()->values.at(0)), "TEXT");
  EXPECT_NE(elements[1].as<RNil>(), nullptr);
  EXPECT_NE(attribute(elements[1], "note"), nullptr);
  EXPECT_EQ(elements[2].as<RSym>()->name.view(), "s");
  EXPECT_NE(attribute(elements[2], "tag"), nullptr);
}

// A bare string object normally occurs inside a character vector or as the name of a symbol. At
// the top level it is wrapped in a vector, so that callers need not deal with another kind of
// value.
TEST(RdsDecode, ALoneStringObjectIsAOneElementCharacterVector) {
  const RValue value = decode_ok(rds::serialize(Node::char_sxp(Str("solo"))));
  ASSERT_NE(value.as<RStrings>(), nullptr);
  ASSERT_EQ(value.as<RStrings>()->values.size(), 1U);
  EXPECT_EQ(text_of(value.as<RStrings>()->values[0]), "solo");
}

// The base environment and the base namespace are two codes in the stream but one `EnvRef`. An
// ordinary environment, a package and a namespace keep neither contents nor name; they all become
// Other.
TEST(RdsDecode, SpecialEnvironmentsAreNamedAndOthersAreOther) {
  // Legend: the object written, the environment it decodes to.
  const struct {
    Node node;
    EnvRef env;
  } cases[] = {
      {Node::global_env(), EnvRef::Global},
      {Node::base_env(), EnvRef::Base},
      {Node::base_namespace(), EnvRef::Base},
      {Node::empty_env(), EnvRef::Empty},
      {Node::environment(Node::global_env(), Node::null(), Node::null(), Node::null()),
       EnvRef::Other},
      {Node::persistent(code::kPackage, {"package:stats"}), EnvRef::Other},
      {Node::persistent(code::kNamespace, {"stats", "4.2.2"}), EnvRef::Other},
  };
  for (const auto &test : cases) {
    const RValue value = decode_ok(rds::serialize(test.node));
    ASSERT_NE(value.as<REnv>(), nullptr);
    EXPECT_EQ(value.as<REnv>()->env, test.env);
  }
}

// The reference table is numbered from 1 in the order in which entries are first read. The second
// "shared" takes no entry of its own, which is why the environment is 2 and the persistent name 3.
TEST(RdsDecode, BackReferencesShareTheEntryTheyName) {
  const Node environment =
      Node::environment(Node::global_env(), Node::null(), Node::null(), Node::null());
  // Table: 1 the symbol, 2 the environment, 3 the persistent name.
  const RValue value = decode_ok(rds::serialize(Node::list(
      {Node::symbol("shared"), environment, Node::persistent(code::kPersist, {"p1", "p2"}),
       Node::symbol("shared"), Node::reference(2), Node::reference(3, false)})));
  const auto &elements = value.as<RList>()->values;
  ASSERT_EQ(elements.size(), 6U);
  EXPECT_EQ(elements[3].as<RSym>()->name.view(), "shared");
  // Equal text would not show that the table was used; the same storage does.
  EXPECT_TRUE(elements[3].as<RSym>()->name.same_storage(elements[0].as<RSym>()->name));
  EXPECT_EQ(elements[4].as<REnv>()->env, EnvRef::Other);
  ASSERT_NE(elements[5].as<RPersist>(), nullptr);
  EXPECT_EQ(elements[5].as<RPersist>()->names, elements[2].as<RPersist>()->names);
  EXPECT_EQ(text_of(elements[5].as<RPersist>()->names->at(1)), "p2");
}

// The environment must enter the table before its frame is read. If it were added only afterwards,
// index 1 would still be missing when the frame uses it, and the stream would be refused as an
// index out of range.
TEST(RdsDecode, AReferenceInsideAnEnvironmentResolvesToItself) {
  // The environment's frame refers back to the environment being read.
  const RValue value = decode_ok(rds::serialize(Node::list(
      {Node::environment(Node::global_env(), Node::pairlist({{"self", Node::reference(1)}}),
                         Node::null(), Node::null())})));
  EXPECT_EQ(value.as<RList>()->values.at(0).as<REnv>()->env, EnvRef::Other);
}

// An environment decodes to just `EnvRef::Other`, but its contents still have to be walked byte by
// byte, because the stream gives no total size to jump over. Most kinds in this frame are refused
// where a value is kept, yet have to be accepted here.
TEST(RdsDecode, CodeInsideAnEnvironmentIsConsumedAndDropped) {
  const Node body = Node::call(Node::symbol("+"), {Node::symbol("x"), Node::real({1})});
  const Node function = Node::closure(
      Node::global_env(), Node::pairlist({{"x", Node::special(code::kMissingArg)}}), body);
  // The payload sizes differ by kind: raw and builtin take one byte per unit of length, complex
  // takes 16, so a length of 2 needs the 32 zero bytes. A wrong size would leave the reader in the
  // middle of a value.
  const Node frame = Node::pairlist({
      {"f", function},
      {"raw", Node::byte_vector(code::kRaw, 3, "abc").attr("note", Node::strings({"n"}))},
      {"cplx", Node::byte_vector(code::kComplex, 2, std::string(32, '\0'))},
      {"prim", Node::byte_vector(code::kBuiltin, 3, "sum")},
      {"expr", Node::expression({Node::symbol("y"), body})},
      {"s4", Node::s4().attr("class", Node::strings({"Thing"}))},
      {"unbound", Node::special(code::kUnboundValue)},
  });
  const RValue value = decode_ok(rds::serialize(
      Node::list({Node::environment(Node::global_env(), frame, Node::null(), Node::null()),
                  Node::strings({"after"})})));
  const auto &elements = value.as<RList>()->values;
  ASSERT_EQ(elements.size(), 2U);
  EXPECT_EQ(elements[0].as<REnv>()->env, EnvRef::Other);
  // The attributes met inside the frame belong to skipped values and must not end up on the
  // environment.
  EXPECT_TRUE(elements[0].attributes.empty());
  // This element follows the skipped frame directly, so reading it correctly shows that the skip
  // ended at the exact byte.
  EXPECT_EQ(text_of(elements[1].as<RStrings>()->values.at(0)), "after");
}

// Cells of a pairlist are linked one after another, but they are siblings and not nested levels.
// The skip has to follow the chain at constant depth; if each cell cost a level, 20,000 of them
// would far exceed the limit of 3 set below.
TEST(RdsDecode, ALongSkippedChainCostsNoDepth) {
  std::vector<std::pair<std::string, Node>> entries;
  for (int index = 0; index < 20000; ++index) {
    entries.emplace_back("", Node::integer({index}));
  }
  const std::string bytes = rds::serialize(Node::environment(
      Node::global_env(), Node::pairlist(std::move(entries)), Node::null(), Node::null()));
  DecodeLimits limits;
  limits.max_depth = 3;
  EXPECT_EQ(decode_ok(bytes, limits).as<REnv>()->env, EnvRef::Other);
}

// In a list element the value would have to be represented, and there is no representation for
// these kinds. The refusal comes at the element's flags word, before its payload is looked at.
// Kinds without a name of their own appear as Other with the type code.
TEST(RdsDecode, KindsThatHoldCodeAreRefusedWhereAValueIsKept) {
  const Node function = Node::closure(Node::global_env(), Node::null(), Node::symbol("x"));
  // Legend: the object written as a list element, the error's text.
  const struct {
    Node node;
    std::string message;
  } cases[] = {
      {function, "unsupported SEXP kind Closure with type code 3"},
      {Node::expression({Node::symbol("y")}), "unsupported SEXP kind Other(20) with type code 20"},
      {Node::pairlist({{"a", Node::null()}}), "unsupported SEXP kind PairList with type code 2"},
      {Node::call(Node::symbol("f"), {}), "unsupported SEXP kind Lang with type code 6"},
      {Node::byte_vector(code::kRaw, 1, "r"), "unsupported SEXP kind Raw with type code 24"},
      {Node::byte_vector(code::kComplex, 0, ""), "unsupported SEXP kind Complex with type code 15"},
      {Node::s4(), "unsupported SEXP kind S4 with type code 25"},
      {Node::special(code::kMissingArg), "unsupported SEXP kind Other(251) with type code 251"},
      {Node::special(code::kByteCode), "unsupported SEXP kind ByteCode with type code 21"},
      {Node::special(code::kExternalPointer), "unsupported SEXP kind ExtPtr with type code 22"},
      {Node::special(11), "unsupported SEXP kind Other(11) with type code 11"},
      {Node::special(243), "unsupported SEXP kind Other(243) with type code 243"},
  };
  // The element's flags word follows the list's flags and length words.
  const std::uint64_t element_offset = kHeader3 + 8;
  for (const auto &test : cases) {
    const RdsDecodeError error = decode_error(rds::serialize(Node::list({test.node})));
    // The offset is that of the flags word itself and not of the bytes after it: 23 + 4 + 4 = 31.
    EXPECT_EQ(error.message(), fmt::format("{} at byte offset {}", test.message, element_offset));
  }
}

// Byte code is the exception to the skipping of code: it is refused even where the result would
// have been dropped.
TEST(RdsDecode, ByteCodeIsRefusedInsideAnEnvironmentToo) {
  const std::string bytes = rds::serialize(
      Node::environment(Node::global_env(), Node::pairlist({{"f", Node::special(code::kByteCode)}}),
                        Node::null(), Node::null()));
  const RdsDecodeError error = decode_error(bytes);
  const auto *kind = error.as<RdsDecodeError::UnsupportedKind>();
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(to_string(kind->kind), "ByteCode");
  EXPECT_EQ(kind->type_code, 21);
}

// The decoder reads one object and stops there, so whatever follows is neither read as a second
// object nor reported.
TEST(RdsDecode, BytesAfterTheTopLevelObjectAreIgnored) {
  const RValue value = decode_ok(rds::serialize(Node::integer({4})) + "trailing garbage");
  EXPECT_EQ(value.as<RInteger>()->values, (std::vector<std::optional<std::int32_t>>{4}));
}

// Decoding only records how the bytes are marked and which native encoding the stream declares.
// Converting them is left to `r_string_to_utf8`.
TEST(RdsDecode, StringsRecordTheirEncodingAndTheStreamsNativeEncoding) {
  const RValue value = decode_ok(rds::serialize(
      Node::strings({Str("plain", rds::Enc::Ascii), Str("caf\xc3\xa9", rds::Enc::Utf8),
                     Str("caf\xe9", rds::Enc::Latin1), Str("\x01\x02", rds::Enc::Bytes),
                     Str("native", rds::Enc::Native)}),
      3, "latin1"));
  const auto &strings = value.as<RStrings>()->values;
  ASSERT_EQ(strings.size(), 5U);
  // A string marked as ASCII is recorded as Native. Nothing is lost by that, because ASCII bytes
  // convert under every native encoding.
  const CharEncoding expected[] = {CharEncoding::Native, CharEncoding::Utf8, CharEncoding::Latin1,
                                   CharEncoding::Bytes, CharEncoding::Native};
  for (std::size_t index = 0; index < strings.size(); ++index) {
    ASSERT_TRUE(strings[index].has_value());
    EXPECT_EQ(strings[index]->encoding, expected[index]) << index;
    // The name from the header is attached to each string, including those whose own mark makes it
    // irrelevant.
    EXPECT_EQ(strings[index]->native, NativeEncoding::declared(SharedText("latin1")));
  }
  // The byte E9 is still there as written, which shows that decoding did not convert it to UTF-8.
  EXPECT_EQ(strings[2]->bytes.view(), "caf\xe9");

  // A version 2 header has no encoding name, so the native encoding is unknown unless the caller
  // sets `native_utf8`. That setting is recorded as an assumption, distinct from a declared
  // "UTF-8".
  const RValue unnamed = decode_ok(rds::serialize(Node::strings({"x"}), 2));
  EXPECT_EQ(unnamed.as<RStrings>()->values.at(0)->native, NativeEncoding::unknown());
  DecodeLimits assume;
  assume.native_utf8 = true;
  const RValue assumed = decode_ok(rds::serialize(Node::strings({"x"}), 2), assume);
  EXPECT_EQ(assumed.as<RStrings>()->values.at(0)->native, NativeEncoding::assume_utf8());
}

// ---- converting strings ----

TEST(RStringToUtf8, ConvertsWhatItsEncodingAllowsAndRefusesTheRest) {
  const NativeEncoding declared_utf8 = NativeEncoding::declared(SharedText("UTF-8"));
  // Legend: bytes, encoding, native encoding of the stream, the text (none:
  // InvalidStringBytes).
  const struct {
    // A single byte E9 is "é" in Latin-1 but an incomplete sequence in UTF-8, so it separates the
    // encodings. In Latin-1 each byte is its own code point: E9 becomes C3 A9, and 80 becomes C2
    // 80, the control character and not the euro sign that CP1252 has there.
    std::string bytes;
    // The string's own mark decides first. Utf8 is validated, Latin1 is converted, and Bytes is
    // refused even for "abc", since such a string has no claim to be text. Only Native goes on to
    // look at the stream's encoding.
    CharEncoding encoding;
    // For a Native string pure ASCII passes under an unknown encoding. Other bytes need UTF-8 to
    // be declared or assumed, and must then be valid. The name matches in any case and without the
    // hyphen, but "UTF-8 " with a trailing space does not. A declared "latin1" is not converted at
    // all.
    NativeEncoding native;
    std::optional<std::string> text;
  } cases[] = {
      {"caf\xc3\xa9", CharEncoding::Utf8, NativeEncoding::unknown(), "caf\xc3\xa9"},
      {"\xe9", CharEncoding::Utf8, declared_utf8, std::nullopt},
      {"caf\xe9\xff", CharEncoding::Latin1, NativeEncoding::unknown(), "caf\xc3\xa9\xc3\xbf"},
      {"\x80", CharEncoding::Latin1, NativeEncoding::unknown(), "\xc2\x80"},
      {"abc", CharEncoding::Bytes, declared_utf8, std::nullopt},
      {"plain", CharEncoding::Native, NativeEncoding::unknown(), "plain"},
      {"\xe9", CharEncoding::Native, declared_utf8, std::nullopt},
      {"\xe9", CharEncoding::Native, NativeEncoding::declared(SharedText("latin1")), std::nullopt},
      {"\xe9", CharEncoding::Native, NativeEncoding::unknown(), std::nullopt},
      {"\xe9", CharEncoding::Native, NativeEncoding::assume_utf8(), std::nullopt},
      {"\xc3\xa9", CharEncoding::Native, declared_utf8, "\xc3\xa9"},
      {"\xc3\xa9", CharEncoding::Native, NativeEncoding::declared(SharedText("utf8")), "\xc3\xa9"},
      {"\xc3\xa9", CharEncoding::Native, NativeEncoding::declared(SharedText("Utf-8")), "\xc3\xa9"},
      {"\xc3\xa9", CharEncoding::Native, NativeEncoding::assume_utf8(), "\xc3\xa9"},
      {"\xc3\xa9", CharEncoding::Native, NativeEncoding::declared(SharedText("UTF-8 ")),
       std::nullopt},
      {"\xc3\xa9", CharEncoding::Native, NativeEncoding::declared(SharedText("CP1252")),
       std::nullopt},
      {"\xc3\xa9", CharEncoding::Native, NativeEncoding::unknown(), std::nullopt},
  };
  for (const auto &test : cases) {
    const RString string = PresentString{SharedText(test.bytes), test.encoding, test.native};
    auto text = r_string_to_utf8(string);
    if (!test.text) {
      ASSERT_FALSE(text.has_value()) << test.bytes;
      EXPECT_EQ(text.error().message(), "string bytes are not valid for the recorded encoding");
      continue;
    }
    ASSERT_TRUE(text.has_value()) << test.bytes;
    ASSERT_TRUE(text->has_value());
    EXPECT_EQ((*text)->view(), *test.text);
  }
}

// An NA is a successful conversion with no text, not an error; callers need to check both layers.
TEST(RStringToUtf8, NaIsNoTextAndUnchangedBytesAreShared) {
  auto na = r_string_to_utf8(RString());
  ASSERT_TRUE(na.has_value());
  EXPECT_FALSE(na->has_value());

  const SharedText bytes("shared");
  const RString string = PresentString{bytes, CharEncoding::Native, NativeEncoding::unknown()};
  auto text = r_string_to_utf8(string);
  ASSERT_TRUE(text.has_value() && text->has_value());
  // ASCII is already UTF-8, so the result refers to the original storage instead of a copy.
  EXPECT_TRUE((*text)->same_storage(bytes));
}

// The same byte is written once as Native and once as Latin1. Under "UTF-8" the native one is
// invalid, under "latin1" the declared name is not used for converting, and in version 2 the
// encoding is unknown. The marked one never depends on the stream.
TEST(RStringToUtf8, ANativeE9FailsInEveryStreamAndConvertsWhenMarkedLatin1) {
  for (const auto &[version, native] : {std::pair<std::uint32_t, std::string>{3, "UTF-8"},
                                        std::pair<std::uint32_t, std::string>{3, "latin1"},
                                        std::pair<std::uint32_t, std::string>{2, ""}}) {
    const RValue value = decode_ok(rds::serialize(
        Node::strings({Str("\xe9", rds::Enc::Native), Str("\xe9", rds::Enc::Latin1)}), version,
        native));
    const auto &strings = value.as<RStrings>()->values;
    EXPECT_FALSE(r_string_to_utf8(strings[0]).has_value()) << native;
    EXPECT_EQ(text_of(strings[1]), "\xc3\xa9") << native;
  }
}

// ---- malformed streams ----

// A stream of the header and then exactly the words and bytes written by
// `build`.
template <typename Build> std::string crafted(Build build, std::uint32_t version = 3) {
  // The first word that `build` writes stands at offset 23 in version 3 and at 14 in version 2.
  // The writer does not check the words, so a test can produce lengths and kinds no valid stream
  // has.
  Writer writer(version);
  build(writer);
  return writer.take();
}

// The offset tells a maintainer which word was blamed, so the expected values are built up from
// the sizes before it. A bad length is reported at the length word, an unsupported kind at its
// flags word, and input that ends too soon at the start of the read that failed.
TEST(RdsDecode, MalformedStreamsFailWithTheirOffsets) {
  // Legend: what the test shows, the stream, the error's text.
  const struct {
    const char *what;
    // In the encoding name case the marker takes 2 bytes, the three version words 12 and the
    // name's length 4. The name itself therefore starts at 18, the offset in the message.
    std::string bytes;
    std::string message;
  } cases[] = {
      {"a short marker", "X",
       "unexpected end of input at byte offset 0 while reading 2 bytes (1 "
       "remaining)"},
      {"no version", "X\n",
       "unexpected end of input at byte offset 2 while reading 4 bytes (0 "
       "remaining)"},
      {"a wrong marker", "B\n\0\0\0\2",
       "unsupported RDS format marker bytes [66, 10] at byte offset 0"},
      {"an invalid encoding name",
       std::string("X\n\0\0\0\3", 6) + std::string(8, '\0') + std::string("\0\0\0\1\xff", 5),
       "native encoding name is not valid UTF-8 at byte offset 18"},
      {"a missing element", crafted([](Writer &w) {
         // Three elements are declared but one and a half follow. Flags, length and the first
         // element make 12 bytes, so the second element fails at 23 + 12 = 35 with 2 of its 4
         // bytes there.
         w.flags(code::kInteger);
         w.int32(3);
         w.int32(1);
         w.bytes("ab");
       }),
       fmt::format("unexpected end of input at byte offset {} while reading 4 bytes (2 remaining)",
                   kHeader3 + 12)},
      {"a negative vector length", crafted([](Writer &w) {
         // Only -1 has a special meaning as a vector length, announcing a long vector. Other
         // negative numbers are errors.
         w.flags(code::kList);
         w.int32(-2);
       }),
       fmt::format("negative vector length -2 at byte offset {}", kHeader3 + 4)},
      {"a negative string length", crafted([](Writer &w) {
         w.flags(code::kString);
         w.int32(1);
         w.flags(code::kChar);
         w.int32(-5);
       }),
       fmt::format("negative vector length -5 at byte offset {}", kHeader3 + 12)},
      {"a long vector", crafted([](Writer &w) {
         // The two words after -1 are the high and the low half of the length: 1 * 2^32 + 5 =
         // 4294967301. The offset is that of the -1 word, not of the halves.
         w.flags(code::kReal);
         w.int32(-1);
         w.word(1);
         w.word(5);
       }),
       fmt::format("vector declares an unsupported long-vector length (4294967301) at byte "
                   "offset {}",
                   kHeader3 + 4)},
      {"a long persistent-name vector", crafted([](Writer &w) {
         // A persistent name has an extra word before its length, which moves the length word to
         // 23 + 8. The long form is refused for being long form, even though 7 would be a small
         // count.
         w.flags(code::kPersist);
         w.int32(0);
         w.int32(-1);
         w.word(0);
         w.word(7);
       }),
       fmt::format("PERSISTSXP payload declares an unsupported long-vector length (7) at byte "
                   "offset {}",
                   kHeader3 + 8)},
      {"a character element that is no string", crafted([](Writer &w) {
         // Elements of a character vector must be string objects. Integer is a supported kind
         // elsewhere, but not in this position.
         w.flags(code::kString);
         w.int32(1);
         w.flags(code::kInteger);
       }),
       fmt::format("unsupported SEXP kind Integer with type code 13 at byte offset {}",
                   kHeader3 + 8)},
      {"a print name that is no string", crafted([](Writer &w) {
         w.flags(code::kSymbol);
         w.flags(code::kLogical);
       }),
       fmt::format("unsupported SEXP kind Logical with type code 10 at byte offset {}",
                   kHeader3 + 4)},
      {"a reference before any entry", crafted([](Writer &w) { w.write_reference(1, true); }),
       fmt::format("REFSXP index 1 out of range (reference table has 0 entries) at byte offset {}",
                   kHeader3)},
      {"a separate reference index of 0", crafted([](Writer &w) {
         // The symbol takes 13 bytes: its flags, the flags and length of its name, and one
         // character. It fills entry 1, and since numbering starts at 1, index 0 is out of range.
         // The error points at the separate index word, at 23 + 8 + 13 + 4 = 48.
         w.flags(code::kList);
         w.int32(2);
         w.write(Node::symbol("a"));
         w.word(code::kReference);
         w.word(0);
       }),
       fmt::format("REFSXP index 0 out of range (reference table has 1 entries) at byte offset {}",
                   kHeader3 + 8 + 13 + 4)},
      {"an attribute cell without a tag", crafted([](Writer &w) {
         // The second argument of `flags` announces attributes and the third a tag. This cell has
         // no tag, so there is no tag to point at and the offset is that of the cell's own flags
         // word.
         w.flags(code::kLogical, true);
         w.int32(0);
         w.flags(code::kPairList);
       }),
       fmt::format("attribute pairlist tag is not a symbol at byte offset {}", kHeader3 + 8)},
      {"an attribute tag that is a string", crafted([](Writer &w) {
         // Here a tag is present but is a bare string, so the offset moves on by 4 to the tag's
         // flags word.
         w.flags(code::kLogical, true);
         w.int32(0);
         w.flags(code::kPairList, false, true);
         w.write(Node::char_sxp(Str("x")));
       }),
       fmt::format("attribute pairlist tag is not a symbol at byte offset {}", kHeader3 + 12)},
      {"an attribute tag referring to an environment", crafted([](Writer &w) {
         // The index is valid, but the entry it names is an environment. A reference used as a tag
         // must therefore be checked by what it resolves to. The environment takes six words, or
         // 24 bytes, and the cell's flags another 4 before the reference.
         w.flags(code::kList, true);
         w.int32(1);
         w.write(Node::environment(Node::global_env(), Node::null(), Node::null(), Node::null()));
         w.flags(code::kPairList, false, true);
         w.write_reference(1, true);
       }),
       fmt::format("attribute pairlist tag is not a symbol at byte offset {}",
                   kHeader3 + 8 + 24 + 4)},
      {"an attribute tag referring to an environment, index unpacked", crafted([](Writer &w) {
         // With the index in its own word the error is reported at that word, 4 bytes further on
         // than in the packed case.
         w.flags(code::kList, true);
         w.int32(1);
         w.write(Node::environment(Node::global_env(), Node::null(), Node::null(), Node::null()));
         w.flags(code::kPairList, false, true);
         w.write_reference(1, false);
       }),
       fmt::format("attribute pairlist tag is not a symbol at byte offset {}",
                   kHeader3 + 8 + 24 + 8)},
      {"an attribute list that is no pairlist", crafted([](Writer &w) {
         // The attribute position must hold a pairlist, and an ordinary list is not accepted in
         // its place.
         w.flags(code::kLogical, true);
         w.int32(0);
         w.flags(code::kList);
       }),
       fmt::format("unsupported SEXP kind List with type code 19 at byte offset {}", kHeader3 + 8)},
      {"a symbol named NA", crafted([](Writer &w) { w.write(Node::symbol_na()); }),
       "SYMSXP print name is not a concrete text string"},
      {"a symbol named in bytes",
       crafted([](Writer &w) { w.write(Node::symbol("b", rds::Enc::Bytes)); }),
       "SYMSXP print name is not a concrete text string"},
      {"a symbol named in invalid UTF-8",
       crafted([](Writer &w) { w.write(Node::symbol("\xff", rds::Enc::Utf8)); }),
       "SYMSXP print name is not a concrete text string"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(decode_error(test.bytes).message(), test.message) << test.what;
  }
}

// The failure has to come from comparing the count with what is left. The limits cannot catch it,
// because they are all lifted here; allocating for the declared count first could ask for
// gigabytes on behalf of a few bytes.
TEST(RdsDecode, CountsAreCheckedAgainstTheRemainingBytesBeforeAnythingIsReserved) {
  // With every limit lifted, a 12-byte payload declaring 2^31 - 1 elements
  // or bytes ends in UnexpectedEof instead of a huge reservation.
  DecodeLimits unlimited;
  unlimited.max_vector_length = UINT64_MAX;
  unlimited.max_total_elements = UINT64_MAX;
  unlimited.max_references = UINT64_MAX;
  unlimited.max_depth = UINT32_MAX;
  const std::uint32_t huge = INT32_MAX;
  for (const std::uint32_t type :
       {code::kLogical, code::kInteger, code::kReal, code::kString, code::kList}) {
    const std::string bytes = crafted([&](Writer &w) {
      w.flags(type);
      w.word(huge);
      // One word of plausible content follows, so the stream does not fail on a wrong kind
      // instead. For a character vector it starts a string object whose length is missing; for a
      // list it is one complete NULL element.
      w.word(type == code::kString ? code::kChar : code::kNilValue);
    });
    const RdsDecodeError error = decode_error(bytes, unlimited);
    EXPECT_NE(error.as<RdsDecodeError::UnexpectedEof>(), nullptr) << type << error.message();
  }
  // For a string the whole length is asked for at once: 2147483647 bytes at offset 23 + 8, with 4
  // there.
  const std::string long_string = crafted([&](Writer &w) {
    w.flags(code::kChar);
    w.word(huge);
    w.bytes("abcd");
  });
  EXPECT_EQ(decode_error(long_string, unlimited),
            RdsDecodeError(RdsDecodeError::UnexpectedEof{kHeader3 + 8, huge, 4}));
  // The length of the encoding name is read as unsigned. FF FF FF FF is therefore 4294967295 bytes
  // and not -1, and it fails for lack of input.
  const std::string long_name = std::string("X\n\0\0\0\3\0\0\0\0\0\0\0\0\xff\xff\xff\xff", 18);
  EXPECT_EQ(decode_error(long_name, unlimited),
            RdsDecodeError(RdsDecodeError::UnexpectedEof{18, 0xFFFFFFFFU, 0}));
}

// ---- limits ----

TEST(RdsLimits, TheDefaultsAreThoseEveryCallerUses) {
  // Other tests here rely on these defaults, for example the depth tests with 5000 and 5001 levels
  // and the vector length test with 8,000,000. Changing a default means changing those as well.
  const DecodeLimits limits;
  EXPECT_EQ(limits.max_vector_length, 8'000'000U);
  EXPECT_EQ(limits.max_total_elements, 16'000'000U);
  EXPECT_EQ(limits.max_references, 16'000'000U);
  EXPECT_EQ(limits.max_depth, 5000U);
  EXPECT_FALSE(limits.native_utf8);
  const RdsFileLimits file_limits;
  // 268,435,456 bytes are 256 MiB, the same for the raw input and for the decompressed result.
  EXPECT_EQ(file_limits.max_compressed_bytes, 268'435'456U);
  EXPECT_EQ(file_limits.max_decompressed_bytes, 268'435'456U);
}

TEST(RdsLimits, AVectorMayBeAsLongAsTheLimitButNoLonger) {
  const std::string at_limit = rds::serialize(Node::logical(std::vector<std::int32_t>(8'000'000)));
  EXPECT_EQ(decode_ok(at_limit).as<RLogical>()->values.size(), 8'000'000U);

  // No elements follow the length word. The expected error is the limit and not the end of input,
  // so the limit is checked first.
  const std::string over = crafted([](Writer &w) {
    w.flags(code::kList);
    w.int32(8'000'001);
  });
  EXPECT_EQ(
      decode_error(over).message(),
      fmt::format("vector length 8000001 exceeds limit 8000000 at byte offset {}", kHeader3 + 4));
}

// The same bytes are decoded twice. By default the form is refused whatever length it holds, here
// just 3; with `long_vectors` set it gives an ordinary vector. A caller opts in to the form and
// not to a larger size.
TEST(RdsLimits, LongVectorLengthsAreReadOnlyWhenTheCallerAllowsThem) {
  // A length word of -1 announces a 64-bit length in the two words after it.
  const std::string long_form = crafted([](Writer &w) {
    w.flags(code::kInteger);
    w.int32(-1);
    w.word(0);
    w.word(3);
    for (const std::int32_t element : {4, 5, 6}) {
      w.int32(element);
    }
  });
  EXPECT_FALSE(DecodeLimits{}.long_vectors);
  EXPECT_EQ(decode_error(long_form).message(),
            fmt::format("vector declares an unsupported long-vector length (3) at byte offset {}",
                        kHeader3 + 4));
  DecodeLimits limits;
  limits.long_vectors = true;
  const RValue value = decode_ok(long_form, limits);
  ASSERT_NE(value.as<RInteger>(), nullptr);
  EXPECT_EQ(value.as<RInteger>()->values, (std::vector<std::optional<std::int32_t>>{4, 5, 6}));
}

// The total runs over the whole stream, nested values included. With 2 for the outer list and 8
// for the first vector, a second vector of 6 gives exactly 16 and one of 7 gives 17. Both vectors
// stay within the length limit of 8, so that limit cannot be what refuses them.
TEST(RdsLimits, TheElementTotalMayReachTheLimitButNotPassIt) {
  DecodeLimits limits;
  limits.max_vector_length = 8;
  limits.max_total_elements = 16;
  const auto two_vectors = [](std::int32_t second) {
    // The parentheses make vectors of that many zeros; braces would make a single element holding
    // the number.
    return rds::serialize(Node::list({Node::integer(std::vector<std::int32_t>(8)),
                                      Node::integer(std::vector<std::int32_t>(second))}));
  };
  // The outer list counts its 2 elements.
  EXPECT_TRUE(decode_rds(two_vectors(6), limits).has_value());
  const RdsDecodeError error = decode_error(two_vectors(7), limits);
  // The offset is the second vector's length word: past the list's 8 bytes, the first vector's 8 +
  // 32 and the second's flags. The total is checked as soon as the length is known, before the
  // elements are read.
  EXPECT_EQ(error.message(),
            fmt::format("decoded element total 17 exceeds limit 16 at byte offset {}",
                        kHeader3 + 8 + 8 + 32 + 4));

  // Each attribute cell counts one, at the offset after its flags word.
  limits.max_total_elements = 2;
  // The logical's one element and cell a use up the limit of 2, and cell b makes 3. The NULL
  // values of the attributes add nothing.
  const RdsDecodeError attribute_error = decode_error(
      rds::serialize(Node::logical({1}).attr("a", Node::null()).attr("b", Node::null())), limits);
  const auto *total = attribute_error.as<RdsDecodeError::ElementTotalLimit>();
  ASSERT_NE(total, nullptr) << attribute_error.message();
  EXPECT_EQ(total->total, 3U);
  // Logical (12 bytes), cell a (flags, symbol 13, NULL 4), cell b's flags.
  EXPECT_EQ(total->offset, kHeader3 + 12 + 21 + 4);
}

// Two uses of the same symbol need one entry, so the first list fits a limit of 1. The second list
// needs another entry for "b" and is refused only once that symbol's name has been read, at 23 + 8
// + 13 + 13 = 57.
TEST(RdsLimits, TheReferenceTableMayNotGrowPastItsLimit) {
  DecodeLimits limits;
  limits.max_references = 1;
  EXPECT_TRUE(decode_rds(rds::serialize(Node::list({Node::symbol("a"), Node::symbol("a")})), limits)
                  .has_value());
  const RdsDecodeError error =
      decode_error(rds::serialize(Node::list({Node::symbol("a"), Node::symbol("b")})), limits);
  // After the second symbol's print name: list header, symbol a, symbol b.
  EXPECT_EQ(error.message(), fmt::format("reference table limit (1) exceeded at byte offset {}",
                                         kHeader3 + 8 + 13 + 13));
}

// Lists nested `levels` deep around an integer: the integer sits at depth
// `levels`.
std::string nested_lists(std::size_t levels) {
  Writer writer;
  // Written directly in a loop, because building nested `Node` values would itself mean a tree a
  // million levels deep.
  for (std::size_t level = 0; level < levels; ++level) {
    writer.flags(code::kList);
    writer.int32(1);
  }
  writer.write(Node::integer({42}));
  return writer.take();
}

// The integer inside 5000 lists sits at depth 5000 and is still accepted; one more list is too
// many. The streams are built outside the small stack, so that only decoding, inspecting and
// releasing happen on it.
TEST(RdsLimits, NestingMayReachTheDepthLimitButNotPassIt) {
  const std::string at_limit = nested_lists(5000);
  const std::string over = nested_lists(5001);
  // A million levels must end in the same orderly error as 5001: the limit has to take effect on
  // the way down.
  const std::string far_over = nested_lists(1'000'000);
  test::run_with_small_stack([&] {
    auto value = decode_rds(at_limit);
    ASSERT_TRUE(value.has_value()) << value.error().message();
    const RValue *inner = &*value;
    // The walk goes down by pointer, one level per pass, so the test itself does not use stack in
    // proportion to the depth.
    for (int level = 0; level < 5000; ++level) {
      ASSERT_NE(inner->as<RList>(), nullptr);
      inner = &inner->as<RList>()->values.at(0);
    }
    EXPECT_NE(inner->as<RInteger>(), nullptr);
    EXPECT_EQ(decode_error(over).message(), "recursion depth limit (5000) exceeded while decoding");
    EXPECT_EQ(decode_error(far_over).message(),
              "recursion depth limit (5000) exceeded while decoding");
  });
}

// The three streams nest in different places: in a list element, in the value of an attribute, and
// in the first part of an environment. Each place is a separate way in which decoding could
// recurse, so one stream does not stand for the others.
TEST(RdsLimits, DeepStreamsNeverUseTheThreadStack) {
  // With the depth limit lifted, 200,000 levels of lists, of attribute
  // cells, and of environments decode, and their trees are released, on a
  // worker's stack.
  DecodeLimits limits;
  limits.max_depth = UINT32_MAX;
  limits.max_total_elements = UINT64_MAX;
  const std::size_t levels = 200'000;
  Writer lists;
  Writer attributes;
  Writer environments;
  for (std::size_t level = 0; level < levels; ++level) {
    lists.flags(code::kList);
    lists.int32(1);
    // Each level is a NULL whose only attribute is named "a" and has the next level as its value.
    // The list of attributes is left open here and has to be closed after the innermost value.
    attributes.flags(code::kNilValue, true);
    attributes.flags(code::kPairList, false, true);
    attributes.write_symbol(Str("a"));
    environments.flags(code::kEnvironment);
    environments.int32(0);
  }
  lists.write(Node::null());
  // This is the innermost value. The loop after it writes one NULL per level, which ends the
  // attribute list of that level.
  attributes.flags(code::kNilValue);
  for (std::size_t level = 0; level < levels; ++level) {
    attributes.flags(code::kNilValue);
  }
  // Only the first of an environment's four parts is nested. After the innermost one, each level
  // still owes its other three, written as NULL from the inside out.
  environments.flags(code::kNilValue);
  for (std::size_t level = 0; level < levels; ++level) {
    for (int part = 0; part < 3; ++part) {
      environments.flags(code::kNilValue);
    }
  }
  const std::string streams[] = {lists.take(), attributes.take(), environments.take()};
  test::run_with_small_stack([&] {
    for (const std::string &stream : streams) {
      // `value` ends its life within each pass, so releasing the deep tree takes place on the
      // small stack too.
      auto value = decode_rds(stream, limits);
      EXPECT_TRUE(value.has_value()) << value.error().message();
    }
  });
}

// ---- error texts ----

TEST(RdsErrors, EveryErrorHasItsText) {
  using E = RdsDecodeError;
  // Legend: the error, its text.
  const struct {
    // The errors are built directly, so their texts are pinned without a stream that triggers
    // them. Numbers that differ from one another, such as 9, 8 and 1, would show up if two fields
    // were printed in the wrong order.
    RdsDecodeError error;
    std::string message;
  } cases[] = {
      {E::UnexpectedEof{10, 4, 1},
       "unexpected end of input at byte offset 10 while reading 4 bytes (1 remaining)"},
      {E::UnsupportedFormat{{65, 10}, 0},
       "unsupported RDS format marker bytes [65, 10] at byte offset 0"},
      {E::UnsupportedVersion{4, 2}, "unsupported RDS serialization format version 4 at byte "
                                    "offset 2"},
      {E::InvalidNativeEncoding{18}, "native encoding name is not valid UTF-8 at byte offset 18"},
      {E::RefIndexOutOfRange{0, 3, 30},
       "REFSXP index 0 out of range (reference table has 3 entries) at byte offset 30"},
      {E::ReferenceLimit{16, 99}, "reference table limit (16) exceeded at byte offset 99"},
      {E::UnsupportedKind{SexpKind::from_type_code(20), 20, 5},
       "unsupported SEXP kind Other(20) with type code 20 at byte offset 5"},
      {E::DepthLimit{5000}, "recursion depth limit (5000) exceeded while decoding"},
      {E::VectorLengthLimit{9, 8, 1}, "vector length 9 exceeds limit 8 at byte offset 1"},
      {E::ElementTotalLimit{17, 16, 2}, "decoded element total 17 exceeds limit 16 at byte "
                                        "offset 2"},
      {E::InvalidStringBytes{}, "string bytes are not valid for the recorded encoding"},
      {E::PersistLongVector{5, 3}, "PERSISTSXP payload declares an unsupported long-vector "
                                   "length (5) at byte offset 3"},
      {E::LongVector{5, 3}, "vector declares an unsupported long-vector length (5) at byte "
                            "offset 3"},
      {E::NegativeLength{-3, 7}, "negative vector length -3 at byte offset 7"},
      {E::AttributeTagNotSymbol{8}, "attribute pairlist tag is not a symbol at byte offset 8"},
      {E::SymbolNameNotText{}, "SYMSXP print name is not a concrete text string"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(test.error.message(), test.message);
  }
  using V = RdsEnvelopeError;
  const struct {
    // Envelope errors print unknown magic in hex with two digits per byte, so '\n' is 0a, whereas
    // the decoder prints its marker bytes in decimal. A wrapped decode error adds no words of its
    // own.
    RdsEnvelopeError error;
    std::string message;
  } envelope_cases[] = {
      {V::UnknownMagic{"A\n3\n26"}, "unknown RDS envelope magic bytes [41, 0a, 33, 0a, 32, 36]"},
      {V::Disabled{EnvelopeKind::Zstd}, "zstd support is disabled"},
      {V::DecompressFailed{EnvelopeKind::Gzip, "incorrect header check"},
       "gzip decompression failed: incorrect header check"},
      {V::CompressedTooLarge{10}, "compressed input exceeds the 10-byte limit"},
      {V::DecompressedTooLarge{11}, "decompressed input exceeds the 11-byte limit"},
      {V::Decode{E::DepthLimit{3}}, "recursion depth limit (3) exceeded while decoding"},
  };
  for (const auto &test : envelope_cases) {
    EXPECT_EQ(test.error.message(), test.message);
  }
}

// The mapping covers codes without a name too: these keep their number as Other, so an error can
// still say what was found. Some codes share a name, 0 and 254 both being Nil and 249 and 250 both
// Namespace. For those only the type code printed beside the name tells them apart.
TEST(RdsErrors, KindsAndEncodingsPrintTheirNames) {
  // Legend: type code, the kind's text.
  const struct {
    std::uint8_t type_code;
    const char *text;
  } cases[] = {
      {0, "Nil"},        {254, "Nil"},        {1, "Sym"},          {2, "PairList"},
      {3, "Closure"},    {4, "Env"},          {5, "Promise"},      {6, "Lang"},
      {7, "Special"},    {8, "BuiltIn"},      {9, "Char"},         {10, "Logical"},
      {13, "Integer"},   {14, "Real"},        {15, "Complex"},     {16, "String"},
      {17, "DotDotDot"}, {19, "List"},        {21, "ByteCode"},    {22, "ExtPtr"},
      {23, "WeakRef"},   {24, "Raw"},         {25, "S4"},          {247, "Persist"},
      {248, "Package"},  {249, "Namespace"},  {250, "Namespace"},  {255, "Ref"},
      {11, "Other(11)"}, {12, "Other(12)"},   {18, "Other(18)"},   {20, "Other(20)"},
      {26, "Other(26)"}, {246, "Other(246)"}, {251, "Other(251)"}, {253, "Other(253)"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(to_string(SexpKind::from_type_code(test.type_code)), test.text);
  }
  EXPECT_EQ(to_string(CharEncoding::Native), "Native");
  EXPECT_EQ(to_string(CharEncoding::Utf8), "Utf8");
  EXPECT_EQ(to_string(CharEncoding::Latin1), "Latin1");
  EXPECT_EQ(to_string(CharEncoding::Bytes), "Bytes");
  // Wrapper names are in lower case, unlike the encodings, because they begin messages such as
  // "bzip2 support is disabled".
  EXPECT_EQ(to_string(EnvelopeKind::Bzip2), "bzip2");
}

} // namespace
} // namespace orvex::marlet
