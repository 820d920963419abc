// A test-only writer of R's XDR serialisation, with gzip and zlib wrapping,
// to build the RDS files, lazy-load records and databases that the readers'
// tests decode. It writes what R writes: big-endian words, symbols once and
// then as back-references, strings with their encoding levels. Beside the
// value builder (`Node`) it offers raw words and bytes, so a test can craft
// a malformed stream at exactly the byte it wants to break.
//
//   using namespace orvex::test::rds;
//   const std::string bytes = serialize(
//       Node::list({Node::strings({"a"}), Node::integer({1, 2})})
//           .attr("names", Node::strings({"x", "y"})));
#pragma once

#include <zlib.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::test::rds {

/// R's type codes, as written in the low byte of a flags word.
namespace code {
inline constexpr std::uint32_t kNil = 0;
inline constexpr std::uint32_t kSymbol = 1;
inline constexpr std::uint32_t kPairList = 2;
inline constexpr std::uint32_t kClosure = 3;
inline constexpr std::uint32_t kEnvironment = 4;
inline constexpr std::uint32_t kPromise = 5;
inline constexpr std::uint32_t kCall = 6;
inline constexpr std::uint32_t kSpecial = 7;
inline constexpr std::uint32_t kBuiltin = 8;
inline constexpr std::uint32_t kChar = 9;
inline constexpr std::uint32_t kLogical = 10;
inline constexpr std::uint32_t kInteger = 13;
inline constexpr std::uint32_t kReal = 14;
inline constexpr std::uint32_t kComplex = 15;
inline constexpr std::uint32_t kString = 16;
inline constexpr std::uint32_t kDots = 17;
inline constexpr std::uint32_t kList = 19;
inline constexpr std::uint32_t kExpression = 20;
inline constexpr std::uint32_t kByteCode = 21;
inline constexpr std::uint32_t kExternalPointer = 22;
inline constexpr std::uint32_t kRaw = 24;
inline constexpr std::uint32_t kS4 = 25;
inline constexpr std::uint32_t kBaseEnv = 241;
inline constexpr std::uint32_t kEmptyEnv = 242;
inline constexpr std::uint32_t kPersist = 247;
inline constexpr std::uint32_t kPackage = 248;
inline constexpr std::uint32_t kNamespace = 249;
inline constexpr std::uint32_t kBaseNamespace = 250;
inline constexpr std::uint32_t kMissingArg = 251;
inline constexpr std::uint32_t kUnboundValue = 252;
inline constexpr std::uint32_t kGlobalEnv = 253;
inline constexpr std::uint32_t kNilValue = 254;
inline constexpr std::uint32_t kReference = 255;
} // namespace code

/// Flags-word bits: the object, attributes and tag bits, and the string
/// encoding levels (a CHARSXP's levels start at bit 12).
inline constexpr std::uint32_t kObjectBit = 0x100;
inline constexpr std::uint32_t kAttributesBit = 0x200;
inline constexpr std::uint32_t kTagBit = 0x400;
inline constexpr std::uint32_t kBytesLevel = 0x2000;
inline constexpr std::uint32_t kLatin1Level = 0x4000;
inline constexpr std::uint32_t kUtf8Level = 0x8000;
inline constexpr std::uint32_t kAsciiLevel = 0x40000;

/// R's NA for integers and logicals, and the bit pattern of its NA double.
inline constexpr std::int32_t kNaInteger = INT32_MIN;
inline constexpr std::uint64_t kNaRealBits = 0x7FF00000000007A2ULL;
inline double na_real() { return std::bit_cast<double>(kNaRealBits); }

/// The R version words that R 4.2.2 writes in a header.
inline constexpr std::uint32_t kWriterVersion = 0x040202;
inline constexpr std::uint32_t kMinReaderVersion3 = 0x030500;
inline constexpr std::uint32_t kMinReaderVersion2 = 0x020300;

/// How a string is marked. `Ascii` is R's mark for pure-ASCII strings, which
/// readers treat as native.
enum class Enc : std::uint8_t { Native, Utf8, Latin1, Bytes, Ascii };

/// One element of a character vector: NA when `bytes` is absent.
struct Str {
  std::optional<std::string> bytes;
  Enc encoding = Enc::Ascii;

  Str() = default;
  /// A string marked as R marks it: ASCII when every byte is, else UTF-8.
  Str(std::string_view text)
      : bytes(std::string(text)), encoding(natural_encoding(text)) {} // NOLINT
  Str(const std::string &text) : Str(std::string_view(text)) {}       // NOLINT
  Str(const char *text) : Str(std::string_view(text)) {}              // NOLINT
  Str(std::string_view text, Enc marked) : bytes(std::string(text)), encoding(marked) {}

  static Str na() { return Str(); }

  static Enc natural_encoding(std::string_view text) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        return Enc::Utf8;
      }
    }
    return Enc::Ascii;
  }
};

inline std::uint32_t encoding_levels(Enc encoding) {
  switch (encoding) {
  case Enc::Native:
    return 0;
  case Enc::Utf8:
    return kUtf8Level;
  case Enc::Latin1:
    return kLatin1Level;
  case Enc::Bytes:
    return kBytesLevel;
  case Enc::Ascii:
    return kAsciiLevel;
  }
  return 0;
}

class Writer;

/// A description of one R object to serialise. Build it with the factories,
/// add attributes with `attr`, and write it with `serialize` or `Writer`.
class Node {
public:
  /// One cell of a pairlist-like chain (pairlist, call, closure, promise,
  /// dots): its type code, optional tag, head value and own attributes.
  struct Cell {
    std::uint32_t type = code::kPairList;
    std::shared_ptr<Node> tag;
    std::shared_ptr<Node> head;
    std::vector<std::pair<std::string, Node>> attributes;
  };

  static Node null() { return Node(Kind::Special, code::kNilValue); }
  static Node special(std::uint32_t type_code) { return Node(Kind::Special, type_code); }
  static Node global_env() { return special(code::kGlobalEnv); }
  static Node base_env() { return special(code::kBaseEnv); }
  static Node empty_env() { return special(code::kEmptyEnv); }
  static Node base_namespace() { return special(code::kBaseNamespace); }

  /// A logical vector from R's words: 0 false, 1 true, `kNaInteger` NA; any
  /// other word is written as it is.
  static Node logical(std::vector<std::int32_t> words) {
    Node node(Kind::Words, code::kLogical);
    node.words_ = std::move(words);
    return node;
  }
  static Node integer(std::vector<std::int32_t> values) {
    Node node(Kind::Words, code::kInteger);
    node.words_ = std::move(values);
    return node;
  }
  static Node real(std::vector<double> values) {
    Node node(Kind::Reals, code::kReal);
    node.reals_ = std::move(values);
    return node;
  }
  /// A double vector from exact bit patterns (NaNs of any payload).
  static Node real_bits(const std::vector<std::uint64_t> &bits) {
    std::vector<double> values;
    for (const std::uint64_t pattern : bits) {
      values.push_back(std::bit_cast<double>(pattern));
    }
    return real(std::move(values));
  }
  static Node strings(std::vector<Str> values) {
    Node node(Kind::Strings, code::kString);
    node.strings_ = std::move(values);
    return node;
  }
  /// A lone CHARSXP as an object of its own.
  static Node char_sxp(Str value) {
    Node node(Kind::Char, code::kChar);
    node.strings_.push_back(std::move(value));
    return node;
  }
  static Node list(std::vector<Node> elements) {
    Node node(Kind::Nodes, code::kList);
    node.children_ = std::move(elements);
    return node;
  }
  /// An expression vector (written as a generic vector with code 20).
  static Node expression(std::vector<Node> elements) {
    Node node(Kind::Nodes, code::kExpression);
    node.children_ = std::move(elements);
    return node;
  }
  /// A symbol: its first write is the symbol, later ones back-references.
  static Node symbol(std::string name, Enc encoding = Enc::Ascii) {
    Node node(Kind::Symbol, code::kSymbol);
    node.strings_.push_back(Str(name, encoding));
    return node;
  }
  /// A symbol whose print name is NA (R never writes one; a reader must
  /// refuse it).
  static Node symbol_na() {
    Node node(Kind::Symbol, code::kSymbol);
    node.strings_.push_back(Str::na());
    return node;
  }
  /// A reference to entry `index` (from 1) of the reader's table, packed
  /// into the flags word, or in the next word when `packed` is false.
  static Node reference(std::uint32_t index, bool packed = true) {
    Node node(Kind::Reference, code::kReference);
    node.words_.push_back(static_cast<std::int32_t>(index));
    node.packed_ = packed;
    return node;
  }
  /// A serialised environment: locked word, then enclosure, frame, hash
  /// table and attributes.
  static Node environment(Node enclosure, Node frame, Node hash_table, Node attributes,
                          bool locked = false) {
    Node node(Kind::Environment, code::kEnvironment);
    node.children_ = {std::move(enclosure), std::move(frame), std::move(hash_table),
                      std::move(attributes)};
    node.words_.push_back(locked ? 1 : 0);
    return node;
  }
  /// A persistent name (247), package environment (248) or namespace (249):
  /// a skipped word, a length, and the strings.
  static Node persistent(std::uint32_t type_code, std::vector<Str> names) {
    Node node(Kind::Persistent, type_code);
    node.strings_ = std::move(names);
    return node;
  }
  /// A pairlist-like chain of cells ending in NULL, or in `tail` when given.
  static Node chain(std::vector<Cell> cells, std::optional<Node> tail = std::nullopt) {
    Node node(Kind::Chain, cells.empty() ? code::kNilValue : cells.front().type);
    node.cells_ = std::move(cells);
    if (tail) {
      node.children_.push_back(std::move(*tail));
    }
    return node;
  }
  /// A pairlist of tagged values, as R writes argument lists.
  static Node pairlist(std::vector<std::pair<std::string, Node>> entries) {
    std::vector<Cell> cells;
    for (auto &[tag, value] : entries) {
      Cell cell;
      if (!tag.empty()) {
        cell.tag = std::make_shared<Node>(symbol(tag));
      }
      cell.head = std::make_shared<Node>(std::move(value));
      cells.push_back(std::move(cell));
    }
    return chain(std::move(cells));
  }
  /// A call `function(arguments...)`.
  static Node call(Node function, std::vector<Node> arguments) {
    std::vector<Cell> cells;
    Cell head;
    head.type = code::kCall;
    head.head = std::make_shared<Node>(std::move(function));
    cells.push_back(std::move(head));
    for (Node &argument : arguments) {
      Cell cell;
      cell.head = std::make_shared<Node>(std::move(argument));
      cells.push_back(std::move(cell));
    }
    return chain(std::move(cells));
  }
  /// A closure: environment as the tag, formals as the head, the body as
  /// the chain's tail.
  static Node closure(Node environment, Node formals, Node body) {
    Cell cell;
    cell.type = code::kClosure;
    cell.tag = std::make_shared<Node>(std::move(environment));
    cell.head = std::make_shared<Node>(std::move(formals));
    std::vector<Cell> cells;
    cells.push_back(std::move(cell));
    return chain(std::move(cells), std::move(body));
  }
  /// A vector consumed as bytes: raw (24), special (7), builtin (8) take one
  /// byte per element, complex (15) sixteen. `length` is written as given.
  static Node byte_vector(std::uint32_t type_code, std::int32_t length, std::string payload) {
    Node node(Kind::ByteVector, type_code);
    node.words_.push_back(length);
    node.payload_ = std::move(payload);
    return node;
  }
  /// An S4 object: no payload, attributes only.
  static Node s4() { return Node(Kind::Special, code::kS4); }
  /// Bytes spliced into the stream in place of an object, flags word
  /// included: the escape hatch for malformed input.
  static Node verbatim(std::string bytes) {
    Node node(Kind::Verbatim, 0);
    node.payload_ = std::move(bytes);
    return node;
  }

  /// Adds an attribute (kept in call order; a name may repeat).
  Node &attr(std::string name, Node value) & {
    attributes_.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Node &&attr(std::string name, Node value) && {
    attributes_.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  /// Sets the object bit, as R does for objects with a class.
  Node &&object() && {
    object_ = true;
    return std::move(*this);
  }

private:
  friend class Writer;
  enum class Kind : std::uint8_t {
    Special,
    Words,
    Reals,
    Strings,
    Char,
    Nodes,
    Symbol,
    Reference,
    Environment,
    Persistent,
    Chain,
    ByteVector,
    Verbatim,
  };

  Node(Kind kind, std::uint32_t type_code) : kind_(kind), type_(type_code) {}

  Kind kind_;
  std::uint32_t type_;
  bool packed_ = true;
  bool object_ = false;
  std::vector<std::int32_t> words_;
  std::vector<double> reals_;
  std::vector<Str> strings_;
  std::vector<Node> children_;
  std::vector<Cell> cells_;
  std::string payload_;
  std::vector<std::pair<std::string, Node>> attributes_;
};

/// Writes a serialisation: the header (on construction, unless `header` is
/// false) and then objects, raw words and bytes in the order asked.
class Writer {
public:
  /// Version 3 names `native_encoding` in its header; version 2 names none.
  /// Any other version number is written as given, with a version-2 header.
  explicit Writer(std::uint32_t version = 3, std::string_view native_encoding = "UTF-8",
                  bool header = true) {
    if (!header) {
      return;
    }
    out_ += "X\n";
    word(version);
    word(kWriterVersion);
    if (version == 3) {
      word(kMinReaderVersion3);
      word(static_cast<std::uint32_t>(native_encoding.size()));
      bytes(native_encoding);
    } else {
      word(kMinReaderVersion2);
    }
  }

  void word(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  }
  void int32(std::int32_t value) { word(static_cast<std::uint32_t>(value)); }
  void real(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    word(static_cast<std::uint32_t>(bits >> 32));
    word(static_cast<std::uint32_t>(bits));
  }
  void bytes(std::string_view raw) { out_.append(raw); }
  void flags(std::uint32_t type_code, bool has_attributes = false, bool has_tag = false,
             std::uint32_t levels = 0, bool is_object = false) {
    word(type_code | levels | (has_attributes ? kAttributesBit : 0) | (has_tag ? kTagBit : 0) |
         (is_object ? kObjectBit : 0));
  }
  /// A string element: flags word with its encoding levels, length, bytes.
  void char_sxp(const Str &value) {
    flags(code::kChar, false, false, value.bytes ? encoding_levels(value.encoding) : 0);
    if (!value.bytes) {
      int32(-1);
      return;
    }
    int32(static_cast<std::int32_t>(value.bytes->size()));
    bytes(*value.bytes);
  }

  /// Writes one object, flags word first, as R's serialiser would.
  void write(const Node &node) {
    const bool has_attributes = !node.attributes_.empty();
    switch (node.kind_) {
    case Node::Kind::Verbatim:
      bytes(node.payload_);
      return;
    case Node::Kind::Special:
      flags(node.type_, has_attributes, false, 0, node.object_);
      break;
    case Node::Kind::Words:
      flags(node.type_, has_attributes, false, 0, node.object_);
      int32(static_cast<std::int32_t>(node.words_.size()));
      for (const std::int32_t value : node.words_) {
        int32(value);
      }
      break;
    case Node::Kind::Reals:
      flags(node.type_, has_attributes, false, 0, node.object_);
      int32(static_cast<std::int32_t>(node.reals_.size()));
      for (const double value : node.reals_) {
        real(value);
      }
      break;
    case Node::Kind::Strings:
      flags(node.type_, has_attributes, false, 0, node.object_);
      int32(static_cast<std::int32_t>(node.strings_.size()));
      for (const Str &value : node.strings_) {
        char_sxp(value);
      }
      break;
    case Node::Kind::Char: {
      const Str &value = node.strings_.front();
      flags(code::kChar, has_attributes, false, value.bytes ? encoding_levels(value.encoding) : 0);
      int32(value.bytes ? static_cast<std::int32_t>(value.bytes->size()) : -1);
      if (value.bytes) {
        bytes(*value.bytes);
      }
      break;
    }
    case Node::Kind::Nodes:
      flags(node.type_, has_attributes, false, 0, node.object_);
      int32(static_cast<std::int32_t>(node.children_.size()));
      for (const Node &child : node.children_) {
        write(child);
      }
      break;
    case Node::Kind::Symbol:
      if (has_attributes) {
        // R never gives a symbol attributes; written for readers to refuse
        // or skip, as a new symbol.
        ++n_references_;
        flags(code::kSymbol, true);
        char_sxp(node.strings_.front());
        break;
      }
      write_symbol(node.strings_.front());
      break;
    case Node::Kind::Reference:
      write_reference(static_cast<std::uint32_t>(node.words_.front()), node.packed_);
      return;
    case Node::Kind::Environment:
      ++n_references_;
      flags(code::kEnvironment);
      int32(node.words_.front());
      for (const Node &child : node.children_) {
        write(child);
      }
      return;
    case Node::Kind::Persistent:
      ++n_references_;
      flags(node.type_, has_attributes);
      int32(0);
      int32(static_cast<std::int32_t>(node.strings_.size()));
      for (const Str &value : node.strings_) {
        char_sxp(value);
      }
      break;
    case Node::Kind::Chain:
      write_chain(node);
      return;
    case Node::Kind::ByteVector:
      flags(node.type_, has_attributes, false, 0, node.object_);
      int32(node.words_.front());
      bytes(node.payload_);
      break;
    }
    if (has_attributes) {
      write_attributes(node.attributes_);
    }
  }

  /// An attribute pairlist: one tagged cell per pair, then NULL.
  void write_attributes(const std::vector<std::pair<std::string, Node>> &attributes) {
    for (const auto &[name, value] : attributes) {
      flags(code::kPairList, false, true);
      write_symbol(Str(name));
      write(value);
    }
    flags(code::kNilValue);
  }

  /// A symbol by name: the symbol the first time, a reference after.
  void write_symbol(const Str &name) {
    if (name.bytes) {
      const auto found = symbols_.find(*name.bytes);
      if (found != symbols_.end()) {
        write_reference(found->second, true);
        return;
      }
      symbols_.emplace(*name.bytes, ++n_references_);
    } else {
      ++n_references_;
    }
    flags(code::kSymbol);
    char_sxp(name);
  }

  void write_reference(std::uint32_t index, bool packed) {
    if (packed && index <= (static_cast<std::uint32_t>(INT32_MAX) >> 8)) {
      word((index << 8) | code::kReference);
    } else {
      word(code::kReference);
      word(index);
    }
  }

  [[nodiscard]] const std::string &data() const { return out_; }
  [[nodiscard]] std::string take() { return std::move(out_); }

private:
  void write_chain(const Node &node) {
    if (node.cells_.empty()) {
      flags(code::kNilValue);
      return;
    }
    for (const Node::Cell &cell : node.cells_) {
      flags(cell.type, !cell.attributes.empty(), cell.tag != nullptr);
      if (!cell.attributes.empty()) {
        write_attributes(cell.attributes);
      }
      if (cell.tag) {
        write(*cell.tag);
      }
      write(cell.head ? *cell.head : Node::null());
    }
    if (node.children_.empty()) {
      flags(code::kNilValue);
    } else {
      write(node.children_.front());
    }
  }

  std::string out_;
  std::map<std::string, std::uint32_t> symbols_;
  std::uint32_t n_references_ = 0;
};

/// The whole serialisation of `node`: header and object.
inline std::string serialize(const Node &node, std::uint32_t version = 3,
                             std::string_view native_encoding = "UTF-8") {
  Writer writer(version, native_encoding);
  writer.write(node);
  return writer.take();
}

namespace detail {
inline std::string deflate_with_window(std::string_view input, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(input.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    throw std::runtime_error("deflate did not finish");
  }
  out.resize(stream.total_out);
  return out;
}
} // namespace detail

/// `input` as one gzip member (RFC 1952), as `saveRDS` writes it.
inline std::string gzip(std::string_view input) { return detail::deflate_with_window(input, 31); }

/// `input` as one zlib stream (RFC 1950).
inline std::string zlib(std::string_view input) { return detail::deflate_with_window(input, 15); }

/// Writes a big-endian 32-bit word into `out`.
inline void append_word(std::string &out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

/// A zlib-compressed lazy-load record: the 4-byte big-endian length of the
/// serialisation, then its zlib stream.
inline std::string lazy_load_record(std::string_view serialized) {
  std::string record;
  append_word(record, static_cast<std::uint32_t>(serialized.size()));
  record += zlib(serialized);
  return record;
}

/// An `.rdx` index value mapping each name to an integer (offset, length)
/// pair, with an empty `references` list and `compressed` TRUE.
inline Node
lazy_load_index(const std::vector<std::pair<std::string, std::pair<int, int>>> &ranges) {
  std::vector<Node> locations;
  std::vector<Str> names;
  for (const auto &[name, range] : ranges) {
    locations.push_back(Node::integer({range.first, range.second}));
    names.emplace_back(name);
  }
  return Node::list({Node::list(std::move(locations)).attr("names", Node::strings(names)),
                     Node::list({}), Node::logical({1})})
      .attr("names", Node::strings({"variables", "references", "compressed"}));
}

/// Writes a lazy-load database `<stem>.rdb` and `<stem>.rdx` as R does: each
/// value's serialisation as a zlib record, one after another, and a gzip
/// index of their ranges. Returns the (offset, length) of each record.
inline std::vector<std::pair<int, int>>
write_lazy_load_db(const std::filesystem::path &stem,
                   const std::vector<std::pair<std::string, std::string>> &serialized_values) {
  std::string data;
  std::vector<std::pair<std::string, std::pair<int, int>>> ranges;
  std::vector<std::pair<int, int>> locations;
  for (const auto &[name, serialized] : serialized_values) {
    const std::string record = lazy_load_record(serialized);
    const std::pair<int, int> location{static_cast<int>(data.size()),
                                       static_cast<int>(record.size())};
    ranges.emplace_back(name, location);
    locations.push_back(location);
    data += record;
  }
  std::ofstream(std::filesystem::path(stem).concat(".rdb"), std::ios::binary) << data;
  std::ofstream(std::filesystem::path(stem).concat(".rdx"), std::ios::binary)
      << gzip(serialize(lazy_load_index(ranges)));
  return locations;
}

} // namespace orvex::test::rds
