// The code-database reader: the stream header, every object it keeps or
// steps over, references, compact sequences, byte code, its failures and its
// bounds on crafted input (declared lengths, nesting, expansion).
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/rds.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::rindex {

// gtest prints an object by its kind; whole trees are compared with ==.
void PrintTo(const RObject &object, std::ostream *out) { *out << robject_kind_name(object.kind()); }

namespace {

// Hand-built serialisation bytes: each helper returns one object's bytes,
// so a stream reads as the nesting of the object it holds.
std::string word(std::uint32_t value) {
  // The shifts put the high byte first, the XDR order, and each cast keeps the low eight bits, so
  // 0x040202 gives 00 04 02 02. The braces build the string from a list of characters, so zero
  // bytes are kept and the result is four bytes for every value.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// These bits sit above the type code, which takes the low byte of a flags word. This one says that
// an attribute pair list belongs to the object; where it stands depends on the type: before the
// tag of a cell, after the elements of a vector.
constexpr std::uint32_t kAttributeFlag = 1U << 9;
// On a pair-list cell this says a tag precedes the value. On a closure or promise it says an
// environment is written, as the closure and promise streams below use it.
constexpr std::uint32_t kTagFlag = 1U << 10;
// The encoding of a character object is held in level bits, which start at bit 12 of the flags
// word; without an encoding bit the reader has to judge the bytes as they are.
constexpr std::uint32_t kUtf8Level = 1U << 15;
constexpr std::uint32_t kLatin1Level = 1U << 14;
// The smallest 32-bit integer, which R uses as NA in both integer and logical vectors. It is also
// the bit pattern of length -2147483648 when it stands where a length is expected.
constexpr std::uint32_t kNaWord = 0x80000000;

// The type fits in the low byte and the extras lie above it, so the OR cannot make them collide:
// type 13 with the attribute flag is 13 + 512 = 525.
std::string flags(std::uint32_t type, std::uint32_t extra = 0) { return word(type | extra); }

// After the marker come the format version, the R version that wrote the stream and the oldest R
// that can read it, the last two packed one byte per part: 0x040202 is 4.2.2.
std::string header_v2() { return "X\n" + word(2) + word(0x040202) + word(0x020300); }
// Version 3 adds the name of the native encoding after the three words, as a byte count and that
// many bytes. The count 5 must match the text, or the object would start at the wrong byte.
std::string header_v3() {
  return "X\n" + word(3) + word(0x040202) + word(0x030500) + word(5) + "UTF-8";
}
std::string stream(const std::string &object) { return header_v2() + object; }

// A one-word object that serves both as NULL and as the end of a pair list, so a missing nil
// shifts everything after it.
std::string nil() { return word(254); }
// The length counts bytes and not characters: "\xC3\xA9" is one character written with length 2.
// Tests that need bytes of no declared encoding pass 0 for the levels.
std::string chars(std::string_view text, std::uint32_t levels = kUtf8Level) {
  return flags(9, levels) + word(static_cast<std::uint32_t>(text.size())) + std::string(text);
}
// Length -1 marks the NA string and no bytes follow it. An empty string has length 0, so the two
// stay distinct.
std::string na_chars() { return flags(9) + word(0xFFFFFFFF); }
// Reading a symbol also adds it to the stream's reference table, so every use of this helper
// shifts the number that later references need.
std::string symbol(std::string_view name) { return word(1) + chars(name); }
// The table index counts from 1 and is packed above the type code 255: index 1 gives 0x1FF. A
// packed index of 0 means the index is in the next word, which the tests write by hand as
// word(255) and another word.
std::string reference(std::uint32_t index) { return word((index << 8) | 255); }

// The elements are complete objects already in bytes, not raw text, which lets a test put an
// integer vector or a reference where a string belongs.
std::string strings(const std::vector<std::string> &elements, std::uint32_t extra = 0) {
  std::string out = flags(16, extra) + word(static_cast<std::uint32_t>(elements.size()));
  for (const std::string &element : elements) {
    out += element;
  }
  return out;
}
// Elements are bare words without flags of their own. They are unsigned so that NA and negative
// values can be given as bit patterns: 0xFFFFFFFF stands for -1.
std::string integers(const std::vector<std::uint32_t> &elements, std::uint32_t extra = 0) {
  std::string out = flags(13, extra) + word(static_cast<std::uint32_t>(elements.size()));
  for (const std::uint32_t element : elements) {
    out += word(element);
  }
  return out;
}
// Taking bit patterns instead of doubles keeps NaN payloads exact, which matters because the low
// word is what tells NA from an ordinary NaN. The high word is written first.
std::string real_bits(const std::vector<std::uint64_t> &elements, std::uint32_t extra = 0) {
  std::string out = flags(14, extra) + word(static_cast<std::uint32_t>(elements.size()));
  for (const std::uint64_t element : elements) {
    out +=
        word(static_cast<std::uint32_t>(element >> 32)) + word(static_cast<std::uint32_t>(element));
  }
  return out;
}
// The bit cast preserves the sign of -0.0 and the infinities, which a conversion through an
// integer value would lose.
std::string reals(const std::vector<double> &elements) {
  std::vector<std::uint64_t> bits;
  for (const double element : elements) {
    bits.push_back(std::bit_cast<std::uint64_t>(element));
  }
  return real_bits(bits);
}
// The same layout serves generic vectors (19) and expression vectors (20), so only the type code
// changes. The elements are finished objects, as in strings().
std::string list(const std::vector<std::string> &elements, std::uint32_t type = 19) {
  std::string out = flags(type) + word(static_cast<std::uint32_t>(elements.size()));
  for (const std::string &element : elements) {
    out += element;
  }
  return out;
}

// A pair list (type 2) or call (type 6) of (tag, value) cells; an empty tag
// writes the cell without one. The tail is `tail`, nil by default.
struct Cell {
  // Emptiness decides whether the tag flag is set, so the bytes and the flag cannot disagree.
  std::string tag; // a symbol's bytes, or empty
  std::string value;
};
// The order on the wire is flags, attributes, tag, value, then the next cell or the tail.
// Attributes go on the first cell alone. A nil tail closes the list, another object makes it
// dotted, and an empty tail leaves it open so that a caller can append cells of another type.
std::string cells(std::uint32_t type, const std::vector<Cell> &items, const std::string &tail,
                  const std::string &first_attributes = "") {
  std::string out;
  bool first = true;
  for (const Cell &item : items) {
    // The flag must follow the presence of the tag bytes: a flag without a tag would make the
    // reader take the value for the tag.
    std::uint32_t extra = item.tag.empty() ? 0 : kTagFlag;
    if (first && !first_attributes.empty()) {
      extra |= kAttributeFlag;
    }
    out += flags(type, extra);
    if (first && !first_attributes.empty()) {
      out += first_attributes;
    }
    out += item.tag + item.value;
    first = false;
  }
  // For one cell with value 1 and a nil tail this gives the flags word, the integer vector and
  // word 254; the tail has no cell flags in front of it.
  return out + tail;
}
std::string pair_list(const std::vector<Cell> &items) { return cells(2, items, nil()); }
std::string call(const std::vector<Cell> &items) { return cells(6, items, nil()); }

// The attribute pair list (name = value, ...) of an object.
std::string attributes(const std::vector<std::pair<std::string, std::string>> &pairs) {
  std::vector<Cell> items;
  for (const auto &[name, value] : pairs) {
    // Each name is written as a full symbol and so takes a place in the reference table, ahead of
    // symbols in the object parts that follow the attributes.
    items.push_back({symbol(name), value});
  }
  return pair_list(items);
}

// The marker for a formal without a default; it is one word and enters no table.
std::string missing_arg() { return word(251); }
// The global environment has its own one-word code, so unlike an environment of type 4 it takes no
// place in the reference table.
std::string global_env() { return word(253); }

// An ALTREP object of the class `name` with the given state.
std::string altrep(std::string_view name, const std::string &state) {
  // The class information is a pair list of class symbol, package symbol and type number. The
  // number is 13 for every class here, even for wrap_real, while the expected results differ by
  // class name and state. Both symbols enter the reference table.
  const std::string info =
      pair_list({{"", symbol(name)}, {"", symbol("base")}, {"", integers({13})}});
  // Information, state and attributes follow the type code in this order; the closing nil says
  // that there are no attributes.
  return word(238) + info + state + nil();
}

// A deferred string: its state is the dotted pair (vector . scipen).
std::string deferred_string(const std::string &vector, std::uint32_t scipen) {
  // One cell without a tag whose tail is the integer vector itself, not a further cell, so no nil
  // ends it.
  return altrep("deferred_string", flags(2) + vector + integers({scipen}));
}

// Builds the expected side of a comparison. A lone character object and a character vector of one
// element both decode to this value.
RObject str1(std::string text) { return RObject::str(RStrings{std::move(text)}); }
RObject ints(std::vector<std::optional<std::int32_t>> elements) {
  return RObject::integer(std::move(elements));
}
RObject sym(std::string_view name) { return RObject::symbol(SharedText(name)); }
// An absent tag and an empty one are different values: nullopt leaves the item untagged, while ""
// would be a tag with an empty name.
RPairItem item(std::optional<std::string_view> tag, RObject value) {
  return RPairItem{tag ? std::optional(SharedText(*tag)) : std::nullopt, std::move(value)};
}
// The object and the pairs are taken by value, so the loop may move the values out. Attributes are
// appended in order and duplicates are kept, which the test of the names attribute relies on.
RObject with_attributes(RObject object, std::vector<std::pair<std::string_view, RObject>> pairs) {
  for (auto &[name, value] : pairs) {
    object.attributes().push_back(RAttribute{SharedText(name), std::move(value)});
  }
  return object;
}

// A successful read gives a text that no expected error equals, so comparing this result against
// an error message fails with a readable difference instead of touching an absent error.
std::string error_text(const RdsResult<RObject> &result) {
  return result ? std::string("(no error)") : result.error().to_string();
}

TEST(RdsHeaderTest, MarkerVersionAndNativeEncodingAreCheckedBeforeTheObject) {
  // Legend: input bytes, the error text, or empty when the stream decodes.
  const std::string v2_nil = header_v2() + nil();
  // The three words are read before the version is judged, so version 4 alone is a short stream
  // and version 4 with two more words is unsupported. Length 0xFFFFFFFF announces a 64-bit length
  // in the next two words: (1, 0) is 2^32, far past the end. Bytes after the first object are
  // ignored.
  const struct {
    std::string_view name;
    std::string bytes;
    // An empty text stands for success, and each successful row holds nil, so one expected value
    // serves them all.
    std::string_view error;
  } cases[] = {
      {"empty", "", "unexpected end of RDS stream"},
      {"one byte", "X", "unexpected end of RDS stream"},
      {"binary marker", "B\n", "bad RDS header: only XDR (big-endian) RDS is supported"},
      {"ascii marker", "A\n" + word(2), "bad RDS header: only XDR (big-endian) RDS is supported"},
      {"gzip bytes", "\x1f\x8b\x08", "bad RDS header: magic [31, 139]"},
      {"carriage return", "X\r" + word(2), "bad RDS header: magic [88, 13]"},
      {"version 4", "X\n" + word(4) + word(0) + word(0),
       "bad RDS header: unsupported serialization version 4"},
      {"version 4 without R versions", "X\n" + word(4), "unexpected end of RDS stream"},
      {"version -1", "X\n" + word(0xFFFFFFFF) + word(0) + word(0) + nil(),
       "bad RDS header: unsupported serialization version -1"},
      {"version 2 without object", header_v2(), "unexpected end of RDS stream"},
      {"version 3 negative name length", "X\n" + word(3) + word(0) + word(0) + word(0xFFFFFFFE),
       "bad RDS header: negative length -2"},
      {"version 3 name past the end", "X\n" + word(3) + word(0) + word(0) + word(5) + "UTF",
       "unexpected end of RDS stream"},
      {"version 3 long name length past the end",
       "X\n" + word(3) + word(0) + word(0) + word(0xFFFFFFFF) + word(1) + word(0),
       "unexpected end of RDS stream"},
      {"version 2", v2_nil, ""},
      {"version 3", header_v3() + nil(), ""},
      {"bytes after the object", v2_nil + "trailing", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RdsResult<RObject> result = read_rds(c.bytes);
    if (c.error.empty()) {
      // The assertion has to stop here on failure, because the next line dereferences the result.
      ASSERT_TRUE(result) << error_text(result);
      EXPECT_EQ(*result, RObject::marker(RObjectKind::Null));
    } else {
      EXPECT_EQ(error_text(result), c.error);
    }
  }
}

TEST(RdsReaderTest, ObjectsDecodeToTheirKindsAndPayloads) {
  // A quiet NaN whose low word is 0 and not 1954, so it must stay NaN and not turn into NA.
  const std::uint64_t nan_bits = 0x7FF8000000000000;
  // Legend: object bytes after a version-2 header, the object expected.
  const struct {
    // Logical words 0, 1, 5 and NA become 0, 1, 1 and 2: any nonzero word other than NA counts as
    // true. A NaN with low word 0x7A2, which is 1954, is NA whatever its sign or the rest of its
    // payload, and all such patterns become the single one in kRealNaBits.
    std::string_view name;
    // Undecodable bytes become U+FFFD, written EF BF BD. A sequence cut short, E2 82, gives one
    // replacement, while ED A0 80, a surrogate, gives three. Some literals are split before "b"
    // because a hex escape would otherwise take the letter as a further digit.
    std::string bytes;
    // Kinds that the reader only steps over are expected as bare markers, yet attributes on them
    // are kept, as the S4 and special rows show. Calls and dots lists decode to the same kind as
    // pair lists, and cells of mixed types form one list.
    RObject expected;
  } cases[] = {
      {"NULL", word(0), RObject::marker(RObjectKind::Null)},
      {"nil marker", nil(), RObject::marker(RObjectKind::Null)},
      {"missing argument", missing_arg(), RObject::marker(RObjectKind::MissingArg)},
      {"unbound value", word(252), RObject::marker(RObjectKind::Other)},
      {"integer NA is absent", integers({1, kNaWord, 0xFFFFFFFF}), ints({1, std::nullopt, -1})},
      {"logical words", flags(10) + word(4) + word(0) + word(1) + word(5) + word(kNaWord),
       RObject::logical({0, 1, 1, 2})},
      {"empty integer vector", integers({}), ints({})},
      {"reals", reals({1.5, -0.0}), RObject::real({1.5, -0.0})},
      {"NaN stays NaN", real_bits({nan_bits}), RObject::real({std::bit_cast<double>(nan_bits)})},
      {"every NaN with low word 1954 is NA",
       real_bits({0x7FF00000000007A2, 0x7FF80000000007A2, 0xFFF00000000007A2, 0x7FF00001000007A2}),
       RObject::real(RReals(4, std::bit_cast<double>(kRealNaBits)))},
      {"infinity with low word 1954 is no NaN", real_bits({0x7FF0000000000000}),
       RObject::real({std::numeric_limits<double>::infinity()})},
      {"lone string", chars("abc"), str1("abc")},
      {"NA string", na_chars(), RObject::str({std::nullopt})},
      {"Latin-1 byte", chars("caf\xE9", kLatin1Level), str1("caf\xC3\xA9")},
      {"ASCII and UTF-8 levels change nothing", chars("\xC3\xA9", kUtf8Level | (1U << 18)),
       str1("\xC3\xA9")},
      {"invalid UTF-8 replaced",
       chars("a\xFF"
             "b",
             0),
       str1("a\xEF\xBF\xBD"
            "b")},
      {"cut sequence is one replacement", chars("\xE2\x82", 0), str1("\xEF\xBF\xBD")},
      {"stray continuations replaced each", chars("\x80\x80", 0), str1("\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"surrogate lead replaced per byte", chars("\xED\xA0\x80", 0),
       str1("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"character vector", strings({chars("a"), na_chars(), chars("")}),
       RObject::str({"a", std::nullopt, ""})},
      {"non-string elements are NA", strings({integers({1}), list({chars("x")})}),
       RObject::str({std::nullopt, std::nullopt})},
      {"symbol", symbol("x"), sym("x")},
      {"symbol with NA name is unnamed", word(1) + na_chars(), sym("")},
      {"generic vector", list({integers({1}), nil()}),
       RObject::list({ints({1}), RObject::marker(RObjectKind::Null)})},
      {"expression vector", list({symbol("x")}, 20), RObject::list({sym("x")})},
      {"pair list with tags", pair_list({{symbol("a"), integers({1})}, {"", chars("b")}}),
       RObject::pair_list({item("a", ints({1})), item(std::nullopt, str1("b"))})},
      {"call", call({{"", symbol("f")}, {symbol("x"), integers({1})}}),
       RObject::pair_list({item(std::nullopt, sym("f")), item("x", ints({1}))})},
      {"dots list", cells(17, {{"", symbol("a")}}, nil()),
       RObject::pair_list({item(std::nullopt, sym("a"))})},
      {"tag that is no symbol is dropped", pair_list({{chars("t"), integers({1})}}),
       RObject::pair_list({item(std::nullopt, ints({1}))})},
      {"pair list tail by reference ends the list",
       flags(2, kTagFlag) + symbol("a") + integers({1}) + reference(1),
       RObject::pair_list({item("a", ints({1}))})},
      {"dotted pair list keeps its tail", cells(2, {{"", symbol("a")}}, integers({1})),
       [] {
         // The tail can be set only on an existing object, so a lambda called on the spot builds
         // it inside the table. The value is the dotted pair (a . 1).
         RObject dotted = RObject::pair_list({item(std::nullopt, sym("a"))});
         dotted.set_dotted_tail(ints({1}));
         return dotted;
       }()},
      {"dotted attribute list drops its tail",
       integers({1}, kAttributeFlag) + cells(2, {{symbol("k"), nil()}}, symbol("x")),
       with_attributes(ints({1}), {{"k", RObject::marker(RObjectKind::Null)}})},
      {"mixed cell types continue the list",
       cells(6, {{"", symbol("f")}}, "") + cells(239, {{"", integers({2})}}, nil()),
       RObject::pair_list({item(std::nullopt, sym("f")), item(std::nullopt, ints({2}))})},
      {"first cell's attributes are the list's",
       cells(2, {{"", integers({1})}}, "", attributes({{"class", chars("x")}})) +
           cells(2, {{"", integers({2})}}, nil(), attributes({{"dropped", chars("y")}})),
       with_attributes(
           RObject::pair_list({item(std::nullopt, ints({1})), item(std::nullopt, ints({2}))}),
           {{"class", str1("x")}})},
      {"vector attributes",
       integers({1, 2}, kAttributeFlag) +
           attributes({{"names", strings({chars("a"), chars("b")})}}),
       with_attributes(ints({1, 2}), {{"names", RObject::str({"a", "b"})}})},
      {"untagged attribute items are dropped",
       integers({1}, kAttributeFlag) + pair_list({{"", chars("lost")}, {symbol("k"), nil()}}),
       with_attributes(ints({1}), {{"k", RObject::marker(RObjectKind::Null)}})},
      {"attributes that are no pair list are none", integers({1}, kAttributeFlag) + chars("x"),
       ints({1})},
      {"environment markers", list({word(241), word(242), word(250), global_env()}),
       RObject::list(RObjects(4, RObject::marker(RObjectKind::Environment)))},
      {"environment",
       word(4) + word(0) + global_env() + pair_list({{symbol("v"), reference(1)}}) + nil() + nil(),
       RObject::marker(RObjectKind::Environment)},
      {"promise", flags(5, kTagFlag) + global_env() + word(252) + call({{"", symbol("f")}}),
       RObject::marker(RObjectKind::Other)},
      {"builtin", flags(8) + word(3) + "sum", RObject::marker(RObjectKind::Builtin)},
      {"special with attributes",
       flags(7, kAttributeFlag) + word(2) + "if" + attributes({{"a", integers({1})}}),
       with_attributes(RObject::marker(RObjectKind::Builtin), {{"a", ints({1})}})},
      {"raw vector", flags(24) + word(3) + "abc", RObject::marker(RObjectKind::Other)},
      {"complex vector", flags(15) + word(1) + std::string(16, '\0'),
       RObject::marker(RObjectKind::Other)},
      {"S4 object", flags(25, kAttributeFlag) + attributes({{"class", chars("C")}}),
       with_attributes(RObject::marker(RObjectKind::Other), {{"class", str1("C")}})},
      {"external pointer", word(22) + nil() + symbol("tag"), RObject::marker(RObjectKind::Other)},
      {"namespace names", word(249) + word(0) + word(2) + chars("stats") + chars("4.2.2"),
       RObject::str({"stats", "4.2.2"})},
      {"persistent name", word(247) + word(0) + word(1) + chars("p"), str1("p")},
      {"long length", flags(13) + word(0xFFFFFFFF) + word(0) + word(1) + word(7), ints({7})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row holds the object alone; stream() puts the version-2 header in front, so reference
    // indexes in the rows count from the start of the row.
    const RdsResult<RObject> result = read_rds(stream(c.bytes));
    ASSERT_TRUE(result) << error_text(result);
    // Some rows hold NaN, which is unequal to itself as a double, so the comparison of objects has
    // to treat equal NaN payloads as equal for these rows to pass.
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(RdsReaderTest, ClosuresKeepFormalsBodyAndAttributes) {
  // function(x, y = 2L) x, with a srcref attribute and its namespace.
  const std::string formals =
      pair_list({{symbol("x"), missing_arg()}, {symbol("y"), integers({2})}});
  // A closure is laid out like a cell: flags, attributes, environment in the place of the tag,
  // formals, then body. The environment here is a namespace entry, written as 249, a zero word, a
  // count and that many character objects.
  const std::string with_everything = flags(3, kAttributeFlag | kTagFlag) +
                                      attributes({{"srcref", integers({1, 1, 1, 9})}}) + word(249) +
                                      word(0) + word(1) + chars("pkg") + formals + symbol("x");
  const RdsResult<RObject> result = read_rds(stream(with_everything));
  ASSERT_TRUE(result) << error_text(result);
  // The environment is read past but has no place in the expected object, which holds formals,
  // body and attributes.
  const RObject expected = with_attributes(
      RObject::closure(RObject::pair_list({item("x", RObject::marker(RObjectKind::MissingArg)),
                                           item("y", ints({2}))}),
                       sym("x")),
      {{"srcref", ints({1, 1, 1, 9})}});
  EXPECT_EQ(*result, expected);

  // function(a, b) NULL: every formal without a default is the marker.
  const RdsResult<RObject> plain = read_rds(
      stream(flags(3, kTagFlag) + global_env() +
             pair_list({{symbol("a"), missing_arg()}, {symbol("b"), missing_arg()}}) + nil()));
  ASSERT_TRUE(plain) << error_text(plain);
  // Kinds other than closures have no parts to return, so the pointer is checked before use; the
  // same goes for the item list of the formals.
  const RClosure *parts = plain->closure_parts();
  ASSERT_NE(parts, nullptr);
  ASSERT_NE(parts->formals().items(), nullptr);
  for (const RPairItem &formal : *parts->formals().items()) {
    EXPECT_EQ(formal.value.kind(), RObjectKind::MissingArg);
  }
  // The nil after the formals is the body of the function and not an end marker, so it must arrive
  // as a Null object.
  EXPECT_EQ(parts->body().kind(), RObjectKind::Null);
}

TEST(RdsReaderTest, ReferencesCopyTableEntries) {
  // Legend: object bytes, the object expected or the error text.
  const std::string namespace_names = word(249) + word(0) + word(1) + chars("stats");
  // A positive index past the table is reported counted from zero: reference(5) after three
  // symbols reads as 4, and reference(1) with an empty table as 0. An index of 0 or below, which
  // needs the two-word form, is reported as written.
  const struct {
    std::string_view name;
    std::string bytes;
    // Set for rows that decode and absent for rows that fail; the loop chooses its check by this
    // field, so a row with a value leaves its error text unread.
    std::optional<RObject> expected;
    std::string_view error;
  } cases[] = {
      {"second use of a symbol", list({symbol("x"), reference(1)}),
       RObject::list({sym("x"), sym("x")}), ""},
      {"index in the next word", list({symbol("x"), word(255) + word(1)}),
       RObject::list({sym("x"), sym("x")}), ""},
      {"namespace names", list({namespace_names, reference(1)}),
       RObject::list({str1("stats"), str1("stats")}), ""},
      {"environment", list({word(4) + word(0) + nil() + nil() + nil() + nil(), reference(1)}),
       RObject::list(RObjects(2, RObject::marker(RObjectKind::Environment))), ""},
      {"external pointer", list({word(22) + nil() + nil(), reference(1)}),
       RObject::list(RObjects(2, RObject::marker(RObjectKind::Other))), ""},
      {"character element referring to a symbol", list({symbol("x"), strings({reference(1)})}),
       RObject::list({sym("x"), RObject::str({std::nullopt})}), ""},
      {"index 0", list({symbol("x"), word(255) + word(0)}), std::nullopt, "bad reference index 0"},
      {"negative index", word(255) + word(0xFFFFFFFE), std::nullopt, "bad reference index -2"},
      {"index past the table", list({symbol("a"), symbol("b"), symbol("c"), reference(5)}),
       std::nullopt, "bad reference index 4"},
      {"empty table", reference(1), std::nullopt, "bad reference index 0"},
      {"pair list tail past the table", flags(2) + nil() + reference(3), std::nullopt,
       "bad reference index 2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RdsResult<RObject> result = read_rds(stream(c.bytes));
    if (c.expected) {
      ASSERT_TRUE(result) << error_text(result);
      EXPECT_EQ(*result, *c.expected);
    } else {
      EXPECT_EQ(error_text(result), c.error);
    }
  }
}

TEST(RdsReaderTest, AltrepObjectsExpandOrUnwrap) {
  // As a count NaN gives an empty sequence; as a double to be turned into text it gives "NaN",
  // while the NA pattern gives a missing string.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The bounds where sequence elements saturate. Starting at 2147483646 with step 1, the second
  // element is exactly this maximum and the third is held there instead of wrapping.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // Legend: ALTREP bytes, the object expected or the error text.
  const struct {
    // The state of a compact sequence is count, first value and step: (3, 10, 2) gives 10, 12, 14.
    // Elements follow first + i * step in doubles, so step infinity gives 0 * inf, a NaN that
    // becomes 0, and then infinity, which saturates. A state of another length or kind gives Null.
    std::string_view name;
    // A wrapper's state is a list whose first item is the wrapped object; the metadata after it is
    // dropped, be it a second cell or a dotted tail. A state that is no pair list is itself taken
    // as the object.
    std::string bytes;
    // Deferred doubles have up to 15 significant digits, in fixed notation unless scientific is
    // shorter: 100000 has six characters against five for 1e+05, while 0.0001234 ties at nine and
    // stays fixed. The scipen value widens that allowance: with 3, 100000 is within 5 + 3 and
    // stays fixed.
    std::optional<RObject> expected;
    // A class or state that cannot be expanded is reported under the type code 238. An infinite
    // count is held at 2^64 - 1, so it fails against the expansion budget with that number instead
    // of overflowing.
    std::string_view error;
  } cases[] = {
      {"compact sequence", altrep("compact_intseq", reals({3, 10, 2})), ints({10, 12, 14}), ""},
      {"descending sequence", altrep("compact_intseq", reals({3, 0, -1})), ints({0, -1, -2}), ""},
      {"empty sequence", altrep("compact_intseq", reals({0, 1, 1})), ints({}), ""},
      {"NaN count", altrep("compact_intseq", reals({nan, 1, 1})), ints({}), ""},
      {"negative count", altrep("compact_intseq", reals({-4, 1, 1})), ints({}), ""},
      {"saturating elements", altrep("compact_intseq", reals({3, 2147483646, 1})),
       ints({2147483646, kMax, kMax}), ""},
      {"saturating downwards", altrep("compact_intseq", reals({2, -2147483648.0, -1})),
       ints({kMin, kMin}), ""},
      {"NaN elements are 0", altrep("compact_intseq", reals({2, 0, inf})), ints({0, kMax}), ""},
      {"state of two elements", altrep("compact_intseq", reals({3, 10})),
       RObject::marker(RObjectKind::Null), ""},
      {"state of another kind", altrep("compact_intseq", integers({3, 10, 2})),
       RObject::marker(RObjectKind::Null), ""},
      {"wrapped vector",
       altrep("wrap_real", pair_list({{"", reals({1.5})}, {"", integers({0, 0})}})),
       RObject::real({1.5}), ""},
      {"wrapped vector whose metadata is a dotted tail",
       altrep("wrap_real", cells(2, {{"", reals({1.5})}}, integers({0, 0}))), RObject::real({1.5}),
       ""},
      {"wrapped string", altrep("wrap_string", pair_list({{"", strings({chars("s")})}})), str1("s"),
       ""},
      {"wrapper state that is no pair list", altrep("wrap_integer", integers({4})), ints({4}), ""},
      {"compact double sequence", altrep("compact_realseq", reals({3, 0.5, 1})),
       RObject::real({0.5, 1.5, 2.5}), ""},
      {"wrapped list", altrep("wrap_list", pair_list({{"", list({integers({1})})}})),
       RObject::list({ints({1})}), ""},
      {"wrapped raw vector", altrep("wrap_raw", pair_list({{"", flags(24) + word(1) + "r"}})),
       RObject::marker(RObjectKind::Other), ""},
      {"deferred string of a compact sequence",
       deferred_string(altrep("compact_intseq", reals({3, -1, 1})), 0),
       RObject::str({"-1", "0", "1"}), ""},
      {"deferred string of integers with NA", deferred_string(integers({7, kNaWord}), 0),
       RObject::str({"7", std::nullopt}), ""},
      {"deferred string of doubles",
       deferred_string(
           reals({1,        100000,    123456, 0.1,          1.0 / 3, -2.5,         1e-5,
                  1e-4,     0.0001234, 1e15,   123456789012, 1e100,   2147483648.0, -1e-300,
                  100000.1, 0.0,       -0.0,   nan,          inf,     -inf}),
           0),
       RObject::str({"1",
                     "1e+05",
                     "123456",
                     "0.1",
                     "0.333333333333333",
                     "-2.5",
                     "1e-05",
                     "1e-04",
                     "0.0001234",
                     "1e+15",
                     "123456789012",
                     "1e+100",
                     "2147483648",
                     "-1e-300",
                     "100000.1",
                     "0",
                     "0",
                     "NaN",
                     "Inf",
                     "-Inf"}),
       ""},
      {"deferred string of NA", deferred_string(real_bits({kRealNaBits}), 0),
       RObject::str({std::nullopt}), ""},
      {"deferred string with scipen 3", deferred_string(reals({1e5, 1e-5}), 3),
       RObject::str({"100000", "0.00001"}), ""},
      {"deferred string of a list", deferred_string(list({}), 0), std::nullopt,
       "unsupported SEXP type 238"},
      {"unknown class", altrep("mmap_integer", nil()), std::nullopt, "unsupported SEXP type 238"},
      {"class information of another shape",
       word(238) + list({symbol("compact_intseq")}) + reals({3, 10, 2}) + nil(), std::nullopt,
       "unsupported SEXP type 238"},
      {"class that is no symbol",
       word(238) + pair_list({{"", chars("compact_intseq")}}) + reals({3, 10, 2}) + nil(),
       std::nullopt, "unsupported SEXP type 238"},
      {"sequence longer than the expansion budget", altrep("compact_intseq", reals({1e12, 1, 1})),
       std::nullopt, "expanded element total 1000000000000 exceeds limit 16000000"},
      {"infinite count", altrep("compact_intseq", reals({inf, 1, 1})), std::nullopt,
       "expanded element total 18446744073709551615 exceeds limit 16000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RdsResult<RObject> result = read_rds(stream(c.bytes));
    if (c.expected) {
      ASSERT_TRUE(result) << error_text(result);
      EXPECT_EQ(*result, *c.expected);
    } else {
      EXPECT_EQ(error_text(result), c.error);
    }
  }
}

// A byte-code constant that is the call `f(x, 1)` written as byte-code
// cells: each cell a type word, its tag, its head as a cell and its rest.
std::string byte_code_call() {
  // Inside byte code each head and rest starts with a type word. A word that is no cell code, such
  // as 0, says that an ordinary object follows with its own flags, so plain values need this word
  // in front.
  const std::string pad = word(0);
  // Reading left to right: cell 6 with nil tag and head f, cell 2 with head x, cell 2 with head 1,
  // then a nil rest. Symbols in it enter the reference table like any others.
  return word(6) + nil() + pad + symbol("f") + word(2) + nil() + pad + symbol("x") + word(2) +
         nil() + pad + reals({1}) + pad + nil();
}

TEST(RdsReaderTest, ByteCodeIsSteppedOver) {
  // Legend: byte-code bytes (after the type word 21), followed in the list
  // by the integer 7, which must still decode.
  const std::string code = integers({12, 1, 2});
  // The body starts with the size of the table for shared cells, then the code vector and the
  // number of constants, each led by its type word. Code 244 defines a shared cell in a numbered
  // slot and 243 names the slot again; 239 is a call cell with attributes before its tag. A nested
  // body has no table size of its own.
  const struct {
    std::string_view name;
    std::string body;
  } cases[] = {
      {"no constants", word(1) + code + word(0)},
      {"plain constants", word(1) + code + word(2) + word(14) + reals({1}) + word(1) + symbol("x")},
      {"call constant", word(1) + code + word(1) + byte_code_call()},
      {"nested body",
       word(1) + code + word(1) + word(21) + code + word(1) + word(16) + strings({chars("a")})},
      {"shared cell defined and used", word(1) + code + word(2) + word(244) + word(0) + word(6) +
                                           nil() + word(0) + symbol("g") + word(0) + nil() +
                                           word(243) + word(0)},
      {"attributed call cell", word(1) + code + word(1) + word(239) +
                                   attributes({{"srcref", integers({1})}}) + nil() + word(0) +
                                   symbol("h") + word(0) + nil()},
      {"defined cell of a plain type",
       word(1) + code + word(1) + word(244) + word(0) + word(0) + integers({5})},
      {"long argument chain",
       [&code] {
         std::string body = word(1) + code + word(1) + word(6) + nil() + word(0) + symbol("c");
         // At 20,000 cells the chain is four times longer than the nesting cap of 5000, so it
         // passes only if following the rest of a cell does not count as a level.
         for (int i = 0; i < 20'000; ++i) {
           body += word(2) + nil() + word(0) + integers({1});
         }
         return body + word(0) + nil();
       }()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The integer after the byte code is the real check: one byte too many or too few taken for
    // the body would leave the reader out of step and the 7 would not decode.
    const RdsResult<RObject> result = read_rds(stream(list({word(21) + c.body, integers({7})})));
    ASSERT_TRUE(result) << error_text(result);
    // Nothing of the body is kept, whatever its constants hold; the object leaves an Other marker
    // in its place in the list.
    EXPECT_EQ(*result, RObject::list({RObject::marker(RObjectKind::Other), ints({7})}));
  }
}

TEST(RdsReaderTest, MalformedObjectsFailWithTheirKind) {
  // Legend: object bytes, the error text.
  const struct {
    std::string_view name;
    std::string bytes;
    // An error in a part that the result would drop, such as the enclosure of a closure, still
    // fails the whole read, because the objects after it could not be located.
    std::string_view error;
  } cases[] = {
      {"truncated integer vector", flags(13) + word(3) + word(1) + "\0\0",
       "unexpected end of RDS stream"},
      {"truncated string", flags(9) + word(10) + "abc", "unexpected end of RDS stream"},
      {"negative string length", flags(9) + word(0xFFFFFFFE), "unexpected end of RDS stream"},
      {"negative primitive name length", flags(8) + word(0xFFFFFFFF),
       "unexpected end of RDS stream"},
      {"negative vector length", flags(13) + word(0xFFFFFFFE),
       "bad RDS header: negative length -2"},
      {"negative list length", flags(19) + word(0x80000000),
       "bad RDS header: negative length -2147483648"},
      {"pair list without its tail", flags(2) + nil(), "unexpected end of RDS stream"},
      {"weak reference", word(23), "unsupported SEXP type 23"},
      {"code 11", word(11), "unsupported SEXP type 11"},
      {"code 12", word(12), "unsupported SEXP type 12"},
      {"code 18", word(18), "unsupported SEXP type 18"},
      {"code 26", word(26), "unsupported SEXP type 26"},
      {"code 237", word(237), "unsupported SEXP type 237"},
      {"byte-code reference outside byte code", word(243), "unsupported SEXP type 243"},
      {"byte-code definition outside byte code", word(244), "unsupported SEXP type 244"},
      {"generic reference", word(245), "unsupported SEXP type 245"},
      {"code 246", word(246), "unsupported SEXP type 246"},
      {"error deep in a list fails the whole", list({integers({1}), list({word(23)})}),
       "unsupported SEXP type 23"},
      {"error inside an environment", word(4) + word(0) + nil() + word(23),
       "unsupported SEXP type 23"},
      {"error inside a closure's environment", flags(3, kTagFlag) + word(23),
       "unsupported SEXP type 23"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(read_rds(stream(c.bytes))), c.error);
  }
}

TEST(RdsReaderTest, DeclaredLengthsBeyondTheInputFailWithoutReserving) {
  // A few bytes declaring a vector of up to 2^64 - 1 elements: each must
  // fail at once, as the input ends, rather than reserve room for them.
  const std::string huge_long = word(0xFFFFFFFF) + word(0xFFFFFFFF) + word(0xFFFFFFFF);
  // The largest length that fits the one-word form, 2147483647 elements, followed in the streams
  // below by a single word of data.
  const std::string large = word(0x7FFFFFFF);
  // Covers the vector types with elements of different sizes, from one byte for raw (24) to
  // sixteen for complex (15), so a byte count worked out as length times size must not wrap round
  // to a small number.
  for (const std::uint32_t type : {10U, 13U, 14U, 15U, 16U, 19U, 20U, 24U}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(error_text(read_rds(stream(flags(type) + huge_long))),
              "unexpected end of RDS stream");
    EXPECT_EQ(error_text(read_rds(stream(flags(type) + large + word(1)))),
              "unexpected end of RDS stream");
  }
  // The count of names in a namespace entry accepts the long form too, and is held to the same
  // rule.
  EXPECT_EQ(error_text(read_rds(stream(word(249) + word(0) + huge_long))),
            "unexpected end of RDS stream");
  // Here the huge number is the count of constants in byte code, after an empty code vector.
  EXPECT_EQ(error_text(read_rds(stream(word(21) + word(0) + integers({}) + word(0x7FFFFFFF)))),
            "unexpected end of RDS stream");
}

TEST(RdsReaderTest, ReferencesToLongNameListsAreBoundedByTheExpansionBudget) {
  // One namespace entry of 100,000 names and a list referring to it 200
  // times: 20,100,000 names in the output from 1.6 MB of input.
  std::string names = word(249) + word(0) + word(100'000);
  // Empty names still count one element each, so the input stays small while every copy of the
  // entry costs 100,000 elements.
  for (int i = 0; i < 100'000; ++i) {
    names += chars("");
  }
  std::vector<std::string> elements = {names};
  for (int i = 0; i < 200; ++i) {
    // The namespace entry is the first in the table, so index 1 copies all its names each time.
    elements.push_back(reference(1));
  }
  // The budget covers the copies and not the entry first read: 160 copies make exactly 16,000,000,
  // which is allowed, and the 161st brings the total to 16,100,000 and stops the read.
  EXPECT_EQ(error_text(read_rds(stream(list(elements)))),
            "expanded element total 16100000 exceeds limit 16000000");
}

TEST(RdsReaderTest, EveryProperPrefixOfAStreamEndsUnexpectedly) {
  // The stream mixes kinds with different layouts so that a cut falls inside each of them. The
  // attribute name srcref is read first and is entry 1, x is entry 2, and the global environment
  // takes no entry, so both references in the body are valid.
  const std::string full = stream(list({
      flags(3, kAttributeFlag | kTagFlag) + attributes({{"srcref", integers({1, 2})}}) +
          global_env() + pair_list({{symbol("x"), missing_arg()}, {symbol("y"), reals({2})}}) +
          call({{"", symbol("+")}, {"", reference(1)}, {"", reference(2)}}),
      strings({chars("a"), na_chars(), chars("\xE9", kLatin1Level)}),
      altrep("compact_intseq", reals({3, 1, 1})),
      word(21) + word(1) + integers({12}) + word(1) + byte_code_call(),
      word(4) + word(0) + global_env() + nil() + nil() + nil(),
  }));
  // Without this check the loop would prove little, since a stream that is broken in itself could
  // also end unexpectedly at every length.
  ASSERT_TRUE(read_rds(full)) << error_text(read_rds(full));
  // Starts with no input at all and stops one byte before the end, so cuts in the header and in
  // the middle of a word are covered as well.
  for (std::size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(error_text(read_rds(std::string_view(full).substr(0, length))),
              "unexpected end of RDS stream");
  }
}

// `depth` copies of `prefix`, then `inner`, then `depth` copies of `suffix`:
// nesting written without copying the inner bytes once per level.
std::string nested(int depth, const std::string &prefix, const std::string &inner,
                   const std::string &suffix) {
  std::string bytes;
  // The depth is widened before the multiplication so that the product is formed in size_t. With
  // one reservation the 200,000-level inputs are built without repeated copying.
  bytes.reserve(static_cast<std::size_t>(depth) * (prefix.size() + suffix.size()) + inner.size());
  // With depth 2 the result is prefix, prefix, inner, suffix, suffix. All suffixes are alike, so
  // their order needs no care.
  for (int i = 0; i < depth; ++i) {
    bytes += prefix;
  }
  bytes += inner;
  for (int i = 0; i < depth; ++i) {
    bytes += suffix;
  }
  return bytes;
}

TEST(RdsReaderTest, NestingIsCappedAtFiveThousandLevelsOnAWorkerStack) {
  // Legend: what one level writes before and after the level inside it, and
  // the most levels that stay within the cap. A level of attributes costs
  // two (the attribute list, then its values), and the deepest object
  // there is the name of the tag's symbol; so does a wrapper (its state,
  // then the wrapped object), whose class names are the deepest.
  const struct {
    // The outermost object is at depth 0: 5000 lists put the nil inside them at depth 5000, which
    // is allowed, and one more list puts it at 5001.
    std::string_view name;
    std::string prefix;
    std::string suffix;
    // For rows that cost two levels, n levels place the deepest name at 2n + 1: 2499 gives 4999,
    // and 2500 gives 5001, past the cap. That is why the value is 2499 and not 2500.
    int allowed;
  } cases[] = {
      {"lists", flags(19) + word(1), "", 5000},
      {"call arguments", flags(6), nil(), 5000},
      {"closure bodies", flags(3) + nil(), "", 5000},
      {"attribute values", integers({1}, kAttributeFlag) + flags(2, kTagFlag) + symbol("a"), nil(),
       2499},
      {"character vectors", flags(16) + word(1), "", 5000},
      {"symbol names", word(1), "", 5000},
      {"environment enclosures", word(4) + word(0), nil() + nil() + nil(), 5000},
      {"promise values", flags(5), nil(), 5000},
      {"closure formals", flags(3), nil(), 5000},
      {"external pointers", word(22), nil(), 5000},
      {"wrapped vectors",
       word(238) + pair_list({{"", symbol("wrap_list")}, {"", symbol("base")}}) + flags(2),
       nil() + nil(), 2499},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The three inputs check the last depth allowed, the first refused, and a depth at which a
    // reader recursing without a limit would exhaust a small stack.
    const std::string deepest = stream(nested(c.allowed, c.prefix, nil(), c.suffix));
    const std::string too_deep = stream(nested(c.allowed + 1, c.prefix, nil(), c.suffix));
    const std::string far_too_deep = stream(nested(200'000, c.prefix, nil(), c.suffix));
    // The reads run inside the lambda so that they use the small stack; the inputs are built
    // outside it, where their construction cannot affect the result.
    orvex::test::run_with_small_stack([&] {
      const RdsResult<RObject> result = read_rds(deepest);
      EXPECT_TRUE(result) << error_text(result);
      EXPECT_EQ(error_text(read_rds(too_deep)),
                "recursion depth limit (5000) exceeded while decoding");
      EXPECT_EQ(error_text(read_rds(far_too_deep)),
                "recursion depth limit (5000) exceeded while decoding");
    });
  }
}

TEST(RdsReaderTest, NestedByteCodeIsCappedToo) {
  // Byte-code bodies nested in constant pools, and call cells nested in
  // their heads, 200,000 deep.
  const std::string bodies = nested(200'000, nil() + word(1) + word(21), nil() + word(0), "");
  // Each level is a call cell whose head is the next cell: type word 6 and a nil tag before it, a
  // plain nil as its rest after it. In contrast to a chain through the rest, nesting through heads
  // does count as depth.
  const std::string heads = nested(200'000, word(6) + nil(), word(0) + nil(), word(0) + nil());
  orvex::test::run_with_small_stack([&] {
    // The zero after 21 is the size of the shared-cell table, written once for the outermost body;
    // the nested ones begin directly with their code vector.
    EXPECT_EQ(error_text(read_rds(stream(word(21) + word(0) + bodies))),
              "recursion depth limit (5000) exceeded while decoding");
    // The stream supplies a nil code vector and a count of one constant, and the nested cells are
    // that constant.
    EXPECT_EQ(error_text(read_rds(stream(word(21) + word(0) + nil() + word(1) + heads))),
              "recursion depth limit (5000) exceeded while decoding");
  });
}

TEST(RdsReaderTest, ObjectsThatStartTheirFirstChildAtOnceNestWithoutTheStack) {
  // An ALTREP object whose class information is an ALTREP object, and so
  // on; byte code whose code vector is byte code; an S4 object whose
  // attributes are an S4 object with attributes: each level starts the next
  // before returning. Below the depth limit the innermost object fails as
  // what it is, past it the limit stops the read, and neither needs a
  // deeper stack than a worker's.
  const struct {
    std::string_view name;
    // No suffix is needed, as each read is expected to fail before the outer objects could ask for
    // their remaining parts.
    std::string prefix;
  } cases[] = {
      {"ALTREP class information", word(238)},
      {"byte-code code vectors", word(21) + word(0)},
      {"S4 attributes", flags(25, kAttributeFlag)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The low byte of the innermost word is 255, a reference, and no symbol or environment has
    // been read before it, so it cannot resolve. At 4000 levels the depth limit is not yet
    // reached.
    const std::string below = stream(nested(4000, c.prefix, word(0xFFFFFFFF), ""));
    const std::string past = stream(nested(200'000, c.prefix, nil(), ""));
    orvex::test::run_with_small_stack([&] {
      // Only failure is checked here, not its text: the point is that the reader gets down to the
      // innermost object and back with an error on a small stack.
      EXPECT_FALSE(read_rds(below));
      EXPECT_EQ(error_text(read_rds(past)), "recursion depth limit (5000) exceeded while decoding");
    });
  }
}

TEST(RdsReaderTest, LongPairListsAreReadWithoutDepth) {
  // The function symbol is the first cell of the call, so the list ends up with 100,001 items.
  std::vector<Cell> arguments = {{"", symbol("c")}};
  // The arguments lie side by side along the tail, twenty times more than the depth cap would
  // allow if each cell counted as a level.
  for (int i = 0; i < 100'000; ++i) {
    arguments.push_back({"", integers({static_cast<std::uint32_t>(i)})});
  }
  orvex::test::run_with_small_stack([&] {
    const RdsResult<RObject> result = read_rds(stream(call(arguments)));
    // The assertions return from the lambda alone, which is enough to protect the dereferences
    // after them.
    ASSERT_TRUE(result) << error_text(result);
    ASSERT_NE(result->items(), nullptr);
    EXPECT_EQ(result->items()->size(), arguments.size());
    // The last value proves that the list was read to its end and in order, which the size by
    // itself would not show.
    EXPECT_EQ(result->items()->back().value, ints({99'999}));
  });
}

TEST(RdsReaderTest, TheCallersLimitsBoundTheRead) {
  // Legend: the limits, a stream within them, one just past them, and the
  // error of the second.
  const auto limits = [](auto change) {
    // Starts from the default limits and changes a copy, so each row differs from them in the one
    // limit it tests and an error can be traced to it.
    marlet::DecodeLimits changed = kCodeRecordLimits;
    change(changed);
    return changed;
  };
  const struct {
    std::string_view name;
    // A list's own length counts towards the element total: two list slots with vectors of 1 and 1
    // make 4, and with 1 and 2 make 5. With long vectors off, the long form is refused by its
    // shape, even when it declares a length of 1.
    marlet::DecodeLimits limits;
    std::string within;
    std::string past;
    std::string_view error;
  } cases[] = {
      {"depth", limits([](auto &l) { l.max_depth = 3; }), nested(3, flags(19) + word(1), nil(), ""),
       nested(4, flags(19) + word(1), nil(), ""),
       "recursion depth limit (3) exceeded while decoding"},
      {"expanded elements", limits([](auto &l) { l.max_expanded_elements = 10; }),
       altrep("compact_intseq", reals({10, 1, 1})), altrep("compact_intseq", reals({11, 1, 1})),
       "expanded element total 11 exceeds limit 10"},
      {"vector length", limits([](auto &l) { l.max_vector_length = 2; }), integers({1, 2}),
       integers({1, 2, 3}), "vector length 3 exceeds limit 2"},
      {"element total", limits([](auto &l) { l.max_total_elements = 4; }),
       list({integers({1}), integers({2})}), list({integers({1}), integers({2, 3})}),
       "decoded element total 5 exceeds limit 4"},
      {"references", limits([](auto &l) { l.max_references = 1; }),
       list({symbol("a"), reference(1)}), list({symbol("a"), symbol("b")}),
       "reference table limit (1) exceeded"},
      {"long vectors", limits([](auto &l) { l.long_vectors = false; }), integers({1}),
       flags(13) + word(0xFFFFFFFF) + word(0) + word(1) + word(1),
       "vector declares an unsupported long-vector length (1)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RdsResult<RObject> within = read_rds(stream(c.within), c.limits);
    EXPECT_TRUE(within) << error_text(within);
    // The same bytes must decode under the default limits; otherwise the failure checked next
    // could come from a malformed stream and not from the changed limit.
    EXPECT_TRUE(read_rds(stream(c.past))) << error_text(read_rds(stream(c.past)));
    EXPECT_EQ(error_text(read_rds(stream(c.past), c.limits)), c.error);
  }
}

TEST(RdsValueHelpersTest, StringElementAndNamesAttribute) {
  // Legend: object, its string element.
  const struct {
    std::string_view name;
    RObject object;
    // Absent when the object is anything but a character vector with exactly one element that is
    // not NA; a symbol does not count, although it carries text.
    std::optional<std::string> element;
  } elements[] = {
      {"one string", str1("a"), "a"},
      {"NA", RObject::str({std::nullopt}), std::nullopt},
      {"two strings", RObject::str({"a", "b"}), std::nullopt},
      {"no strings", RObject::str({}), std::nullopt},
      {"symbol", sym("a"), std::nullopt},
  };
  for (const auto &c : elements) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(string_element(c.object), c.element);
  }

  // Two attributes share the name so that the lookup has to choose: the first wins, and its NA
  // element is kept as an absent value.
  const RObject named = with_attributes(
      ints({1, 2}), {{"names", RObject::str({"a", std::nullopt})}, {"names", RObject::str({"z"})}});
  ASSERT_NE(names_attribute(named), nullptr);
  EXPECT_EQ(*names_attribute(named), (RStrings{"a", std::nullopt}));
  // A names attribute that holds integers is treated as none, so callers need not check the kind
  // of its value.
  EXPECT_EQ(names_attribute(with_attributes(ints({1}), {{"names", ints({1})}})), nullptr);
  EXPECT_EQ(names_attribute(with_attributes(ints({1}), {{"class", str1("c")}})), nullptr);
  EXPECT_EQ(names_attribute(ints({1})), nullptr);
}

} // namespace
} // namespace orvex::rindex
