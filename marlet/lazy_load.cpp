// Opening lazy-load databases, validating their index, and reading records.
#include "marlet/lazy_load.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "marlet/debug_literal.hpp"
#include "marlet/inflate.hpp"
#include "marlet/rds.hpp"
#include "marlet/read_only_file.hpp"

namespace orvex::marlet {

namespace {

// ---- files ----

LazyLoadError io_error(const Path &path, int error_number) {
  // Callers pass an errno value; only the text it stands for is kept, not the number.
  return LazyLoadError::Io{path, std::strerror(error_number)};
}

// A file's state is its size and its modification time down to the nanosecond. Every "changed
// while it was being read" check below compares these two values.
FileIdentity identity_of(const struct stat &info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_size),
                      FileTime{info.st_mtim.tv_sec, info.st_mtim.tv_nsec}};
}

// Asks the open file, not its path, so the answer is about the file being read even if the path
// has come to name another. The error stays a bare number because the path is not known here;
// callers add it through `io_error`.
std::expected<FileIdentity, int> identity_through(const ReadOnlyFile &file) {
  auto info = file.status();
  if (!info) {
    return std::unexpected(info.error());
  }
  return identity_of(*info);
}

// ---- index values ----

constexpr double kTwoTo53 = 9007199254740992.0;

// The text of a name, or the message that says why there is none.
std::expected<std::string, std::string> name_text(const RString &name) {
  // There are two layers of failure: the outer one is a name that cannot be converted, the inner
  // one an NA, which has no text at all.
  auto text = r_string_to_utf8(name);
  if (!text) {
    return std::unexpected(text.error().message());
  }
  if (!*text) {
    return std::unexpected(std::string("string is NA"));
  }
  return (*text)->str();
}

// Null means either that there is no `names` attribute or that it is not a string vector; callers
// report both as missing names. The pointer leads into `value` and lives no longer than it.
const RStrings *names_of(const RValue &value) {
  const RValue *names = attribute(value, "names");
  return names == nullptr ? nullptr : names->as<RStrings>();
}

LazyLoadError invalid_index(std::string message) {
  return LazyLoadError::InvalidIndex{std::move(message)};
}

// The value of root field `field`, each step of the root's checks run anew.
std::expected<const RValue *, LazyLoadError> root_field(const RValue &root,
                                                        std::string_view field) {
  const RList *list = root.as<RList>();
  if (list == nullptr) {
    return std::unexpected(invalid_index("index root must be a list"));
  }
  const RStrings *names = names_of(root);
  if (names == nullptr) {
    return std::unexpected(invalid_index("index root has no names attribute"));
  }
  // The loop below uses one index for both vectors, so their lengths must agree before it starts.
  if (names->values.size() != list->values.size()) {
    return std::unexpected(invalid_index("index root names and values differ in length"));
  }
  const RValue *found = nullptr;
  for (std::size_t index = 0; index < names->values.size(); ++index) {
    auto name = name_text(names->values[index]);
    if (!name) {
      return std::unexpected(invalid_index(
          fmt::format("index root contains an invalid field name: {}", name.error())));
    }
    if (*name != field) {
      continue;
    }
    // The scan goes on after a match, so a repeated field, or an undecodable name anywhere in the
    // root, refuses the index instead of depending on the order of fields.
    if (found != nullptr) {
      return std::unexpected(invalid_index(fmt::format("index root repeats '{}'", field)));
    }
    found = &list->values[index];
  }
  if (found == nullptr) {
    return std::unexpected(invalid_index(fmt::format("missing '{}' field", field)));
  }
  // This points into `root`, which must outlive the use of the result.
  return found;
}

// The cast takes the number as the enumerator's own value, so the range test has to come first: 4
// and -1 are refused here.
std::expected<RecordCompression, LazyLoadError> compression_of(std::int64_t number) {
  if (number < 0 || number > 3) {
    return std::unexpected(invalid_index("'compressed' must be one of 0, 1, 2, or 3"));
  }
  return static_cast<RecordCompression>(number);
}

// Accepts a logical, integer or real vector of exactly one element. Any other length fails all
// three conditions and reaches the error at the end, just as a string or a list does.
std::expected<RecordCompression, LazyLoadError> parse_compressed(const RValue &value) {
  if (const auto *logical = value.as<RLogical>(); logical && logical->values.size() == 1) {
    // NA is a marker among the ordinary values of the vector, so it is ruled out before the value
    // is read as true or false.
    if (logical->values[0] == RLogical::kNa) {
      return std::unexpected(invalid_index("'compressed' is NA"));
    }
    return logical->values[0] != 0 ? RecordCompression::Zlib : RecordCompression::None;
  }
  if (const auto *integer = value.as<RInteger>(); integer && integer->values.size() == 1) {
    if (!integer->values[0]) {
      return std::unexpected(invalid_index("'compressed' is NA"));
    }
    return compression_of(*integer->values[0]);
  }
  if (const auto *real = value.as<RReal>(); real && real->values.size() == 1) {
    if (!real->values[0]) {
      return std::unexpected(invalid_index("'compressed' is NA"));
    }
    const double number = *real->values[0];
    // 2.0 passes as 2, while 2.5, infinity and NaN are refused.
    if (!std::isfinite(number) || std::trunc(number) != number) {
      return std::unexpected(invalid_index("'compressed' is not an integer"));
    }
    // Converting a double that does not fit the target type is undefined, so the bounds are tested
    // on the double itself. 3e9 stops here as an overflow; 7.0 passes and is then refused by
    // `compression_of`.
    if (number < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        number > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
      return std::unexpected(invalid_index("'compressed' overflows"));
    }
    return compression_of(static_cast<std::int64_t>(number));
  }
  return std::unexpected(invalid_index("'compressed' must be a scalar logical or integer"));
}

// One coordinate of a location, as a double (integers count as their
// value).
std::expected<std::uint64_t, std::string> location_number(double number) {
  // The finite test is needed besides the whole-number test, because truncating infinity gives
  // infinity again and would pass as whole.
  if (!std::isfinite(number) || number < 0 || std::trunc(number) != number) {
    return std::unexpected(std::string("location is not a non-negative integer"));
  }
  // From 2^53 on, a double no longer tells neighbouring integers apart: 2^53 + 1 is stored as
  // 2^53, so an offset could silently be off by one. The largest value accepted is
  // 9007199254740991.
  if (number >= kTwoTo53) {
    return std::unexpected(std::string("location exceeds the exactly representable integer range"));
  }
  // -0 compares equal to 0 and converts to 0.
  return static_cast<std::uint64_t>(number);
}

// A value read as (offset, length): none when it is not a numeric pair,
// else the location or the message that refuses it.
std::expected<std::optional<RecordLocation>, std::string> read_location(const RValue &value) {
  // The elements are gathered before they are counted, so an NA is an error even in a vector of
  // the wrong length. A vector of one or three valid numbers is "no pair", which each caller
  // judges for itself.
  std::vector<double> numbers;
  if (const auto *integer = value.as<RInteger>()) {
    for (const auto &element : integer->values) {
      if (!element) {
        return std::unexpected(std::string("NA location"));
      }
      numbers.push_back(static_cast<double>(*element));
    }
  } else if (const auto *real = value.as<RReal>()) {
    for (const auto &element : real->values) {
      if (!element) {
        return std::unexpected(std::string("NA location"));
      }
      numbers.push_back(*element);
    }
  } else {
    return std::optional<RecordLocation>();
  }
  if (numbers.size() != 2) {
    return std::optional<RecordLocation>();
  }
  auto offset = location_number(numbers[0]);
  if (!offset) {
    return std::unexpected(offset.error());
  }
  auto length = location_number(numbers[1]);
  if (!length) {
    return std::unexpected(length.error());
  }
  return std::optional<RecordLocation>(RecordLocation{*offset, *length});
}

// A location that must be a pair.
std::expected<RecordLocation, std::string> required_location(const RValue &value) {
  // Turns the "no pair" answer into an error, for the places inside a compound descriptor where
  // nothing but a location is allowed.
  auto location = read_location(value);
  if (!location) {
    return std::unexpected(location.error());
  }
  if (!*location) {
    return std::unexpected(std::string("expected an offset/length pair"));
  }
  return **location;
}

std::expected<std::vector<LazyKey>, std::string> parse_lazy_keys(const RValue &value) {
  const RList *list = value.as<RList>();
  if (list == nullptr) {
    return std::unexpected(std::string("lazyKeys must be a named list"));
  }
  const RStrings *names = names_of(value);
  // Names are required even when the list is empty, unlike in `parse_entries`, where an empty list
  // may go without them.
  if (names == nullptr) {
    return std::unexpected(std::string("lazyKeys has no names attribute"));
  }
  if (names->values.size() != list->values.size()) {
    return std::unexpected(std::string("lazyKeys names and values differ in length"));
  }
  std::vector<LazyKey> keys;
  std::unordered_set<std::string> seen;
  for (std::size_t index = 0; index < list->values.size(); ++index) {
    auto name = name_text(names->values[index]);
    if (!name) {
      return std::unexpected(name.error());
    }
    // `insert` copies the name into the set, so the original can still be moved into the key
    // below.
    if (!seen.insert(*name).second) {
      return std::unexpected(std::string("lazyKeys contains duplicate names"));
    }
    auto location = required_location(list->values[index]);
    if (!location) {
      return std::unexpected(location.error());
    }
    keys.push_back(LazyKey{std::move(*name), *location});
  }
  return keys;
}

// A compound descriptor, or none when the list names neither key.
std::expected<std::optional<CompoundRecord>, std::string> parse_compound(const RList &list,
                                                                         const RStrings &names) {
  // The loop walks the names and uses the same index into the values, so this test keeps it in
  // bounds.
  if (names.values.size() != list.values.size()) {
    return std::unexpected(std::string("compound descriptor names and values differ in length"));
  }
  CompoundRecord compound;
  // What was found is tracked by flags and not by the content of `compound`, since an empty
  // `lazyKeys` list is a valid find that leaves nothing behind to see.
  bool has_eager_key = false;
  bool has_lazy_keys = false;
  for (std::size_t index = 0; index < names.values.size(); ++index) {
    auto name = name_text(names.values[index]);
    if (!name) {
      return std::unexpected(name.error());
    }
    if (*name == "eagerKey") {
      if (has_eager_key) {
        return std::unexpected(std::string("compound descriptor repeats eagerKey"));
      }
      has_eager_key = true;
      auto location = required_location(list.values[index]);
      if (!location) {
        return std::unexpected(location.error());
      }
      compound.eager_key = *location;
    } else if (*name == "lazyKeys") {
      if (has_lazy_keys) {
        return std::unexpected(std::string("compound descriptor repeats lazyKeys"));
      }
      has_lazy_keys = true;
      auto keys = parse_lazy_keys(list.values[index]);
      if (!keys) {
        return std::unexpected(keys.error());
      }
      compound.lazy_keys = std::move(*keys);
    }
  }
  // One of the two keys is enough; the other member then keeps its default. Other names in the
  // list are passed over, though they too must decode.
  if (!has_eager_key && !has_lazy_keys) {
    return std::optional<CompoundRecord>();
  }
  return std::optional<CompoundRecord>(std::move(compound));
}

// Tells which root field the entries come from, and with it how strict the parse is: a variable
// must have a descriptor of a known form, while a reference of an unknown form is kept as
// `OtherRecord`. It also decides which kind of error a bad entry gives.
enum class EntryField : std::uint8_t { Variables, References };

// The descriptor of one entry's value, or the message that refuses it.
std::expected<EntryDescriptor, std::string> parse_descriptor(const RValue &value,
                                                             EntryField field) {
  // A numeric value can only be a location. One that is not a valid pair is an error for
  // references too and does not fall through to `OtherRecord`: a vector of three integers gives
  // "missing location".
  if (value.as<RInteger>() != nullptr || value.as<RReal>() != nullptr) {
    auto location = read_location(value);
    if (!location) {
      return std::unexpected(location.error());
    }
    if (!*location) {
      return std::unexpected(std::string("missing location"));
    }
    return DirectRecord{**location};
  }
  // A list without names, or one that names neither compound key, is no error yet; it goes on to
  // the decision by field below.
  if (const RList *list = value.as<RList>(); list != nullptr && !value.attributes.empty()) {
    if (const RStrings *names = names_of(value)) {
      auto compound = parse_compound(*list, *names);
      if (!compound) {
        return std::unexpected(compound.error());
      }
      if (*compound) {
        return std::move(**compound);
      }
    }
  }
  if (field == EntryField::Variables) {
    return std::unexpected(std::string("expected a numeric offset/length pair"));
  }
  return OtherRecord{};
}

std::expected<std::vector<LazyLoadEntry>, LazyLoadError> parse_entries(const RValue &value,
                                                                       EntryField field) {
  const std::string_view field_name = field == EntryField::Variables ? "variables" : "references";
  const RList *list = value.as<RList>();
  if (list == nullptr) {
    return std::unexpected(invalid_index(fmt::format("'{}' must be a list", field_name)));
  }
  const RStrings *names = names_of(value);
  if (names == nullptr) {
    // An empty list may lack names and simply gives no entries; with any value present, missing
    // names are an error.
    if (list->values.empty()) {
      return std::vector<LazyLoadEntry>();
    }
    return std::unexpected(invalid_index(fmt::format("'{}' has no names attribute", field_name)));
  }
  if (names->values.size() != list->values.size()) {
    return std::unexpected(invalid_index(fmt::format("'{}' has {} names but {} values", field_name,
                                                     names->values.size(), list->values.size())));
  }
  std::vector<LazyLoadEntry> entries;
  entries.reserve(list->values.size());
  for (std::size_t index = 0; index < list->values.size(); ++index) {
    auto name = name_text(names->values[index]);
    if (!name) {
      // A bad variable gets its own error kind that carries the name apart from the reason. Here
      // the name itself is what failed, so a fixed text stands in its place. References have no
      // such kind and report through the index error.
      if (field == EntryField::Variables) {
        return std::unexpected(LazyLoadError::InvalidVariable{"<invalid name>", name.error()});
      }
      return std::unexpected(invalid_index(
          fmt::format("'{}' contains an invalid name: {}", field_name, name.error())));
    }
    auto descriptor = parse_descriptor(list->values[index], field);
    if (!descriptor) {
      if (field == EntryField::Variables) {
        return std::unexpected(
            LazyLoadError::InvalidVariable{std::move(*name), std::move(descriptor.error())});
      }
      return std::unexpected(invalid_index(
          fmt::format("'{}' entry is malformed: {}", field_name, descriptor.error())));
    }
    entries.push_back(LazyLoadEntry{std::move(*name), std::move(*descriptor)});
  }
  return entries;
}

// Readers ask for one unit more than a limit, so that "exactly at the limit" and "over it" can be
// told apart. At the largest value the result stays put, as wrapping to 0 would ask for nothing.
std::uint64_t saturating_increment(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// The caller must make sure that four bytes are there. Each goes through `unsigned char` first,
// since a byte of 0x80 or more in a signed `char` would spread its sign over the higher bits. The
// bytes 00 00 01 2C give 256 + 44 = 300.
std::uint32_t big_endian_word(std::string_view bytes) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(bytes[3])};
}

} // namespace

std::string_view to_string(RecordCompression compression) {
  switch (compression) {
  case RecordCompression::None:
    return "None";
  case RecordCompression::Zlib:
    return "Zlib";
  case RecordCompression::Bzip2:
    return "Bzip2";
  case RecordCompression::Xz:
    return "Xz";
  }
  return "None";
}

// Each kind of error has its own overload, and `std::visit` demands one for every alternative of
// `detail`. Names taken from the database go through `quote_debug`, so unusual characters in them
// stay visible.
std::string LazyLoadError::message() const {
  using E = LazyLoadError;
  struct Visitor {
    std::string operator()(const E::Io &e) const {
      return fmt::format("I/O error at {}: {}", e.path.str(), e.message);
    }
    std::string operator()(const E::IndexTooLarge &e) const {
      return fmt::format("lazy-load index exceeds the {}-byte limit", e.limit);
    }
    std::string operator()(const E::IndexChanged &) const {
      return "lazy-load index changed while it was being read";
    }
    std::string operator()(const E::InvalidIndex &e) const {
      return fmt::format("invalid lazy-load index: {}", e.message);
    }
    std::string operator()(const E::InvalidVariable &e) const {
      return fmt::format("invalid variable {}: {}", quote_debug(e.name), e.message);
    }
    std::string operator()(const E::VariableNotFound &e) const {
      return fmt::format("unknown variable {}", quote_debug(e.name));
    }
    std::string operator()(const E::NotDirectRecord &e) const {
      return fmt::format("record reference {} does not address a direct record",
                         quote_debug(e.name));
    }
    std::string operator()(const E::UnsupportedCompression &e) const {
      return fmt::format("record compression {} is not supported", to_string(e.compression));
    }
    std::string operator()(const E::RangeOverflow &e) const {
      return fmt::format("record range ({}, {}) overflows", e.offset, e.length);
    }
    std::string operator()(const E::RangeOutsideFile &e) const {
      return fmt::format("record range ({}, {}) is outside data file of {} bytes", e.offset,
                         e.length, e.file_size);
    }
    std::string operator()(const E::StoredTooLarge &e) const {
      return fmt::format("stored record exceeds the {}-byte limit", e.limit);
    }
    std::string operator()(const E::DecompressedTooLarge &e) const {
      return fmt::format("decompressed record exceeds the {}-byte limit", e.limit);
    }
    std::string operator()(const E::ShortRecord &) const {
      return "compressed record is shorter than its four-byte length prefix";
    }
    std::string operator()(const E::SizeMismatch &e) const {
      return fmt::format("record declares {} decompressed bytes but contains {}", e.declared,
                         e.actual);
    }
    std::string operator()(const E::DecompressionFailed &e) const {
      return fmt::format("record decompression failed: {}", e.message);
    }
    std::string operator()(const E::TrailingBytes &e) const {
      return fmt::format("record has {} trailing bytes after its compressed stream", e.count);
    }
    std::string operator()(const E::DataFileChanged &) const {
      return "data file changed while it was being read";
    }
  };
  return std::visit(Visitor{}, detail);
}

// Reads the three root fields in a fixed order and stops at the first failure, so an index with
// several faults reports `compressed` before `variables` and `variables` before `references`. All
// three fields must be present, even when they hold nothing.
std::expected<LazyLoadIndex, LazyLoadError> parse_lazy_load_index(const RValue &index) {
  LazyLoadIndex parsed;
  auto compressed = root_field(index, "compressed");
  if (!compressed) {
    return std::unexpected(std::move(compressed.error()));
  }
  auto compression = parse_compressed(**compressed);
  if (!compression) {
    return std::unexpected(std::move(compression.error()));
  }
  parsed.compression = *compression;

  auto variables = root_field(index, "variables");
  if (!variables) {
    return std::unexpected(std::move(variables.error()));
  }
  auto variable_entries = parse_entries(**variables, EntryField::Variables);
  if (!variable_entries) {
    return std::unexpected(std::move(variable_entries.error()));
  }
  parsed.variables = std::move(*variable_entries);

  auto references = root_field(index, "references");
  if (!references) {
    return std::unexpected(std::move(references.error()));
  }
  auto reference_entries = parse_entries(**references, EntryField::References);
  if (!reference_entries) {
    return std::unexpected(std::move(reference_entries.error()));
  }
  parsed.references = std::move(*reference_entries);

  // The positions are built once `variables` is final, because they are indexes into it. When a
  // name occurs twice the later entry wins: for names a, b, a the map holds a at 2 and b at 1,
  // while all three entries stay in the vector.
  parsed.variable_positions.reserve(parsed.variables.size());
  for (std::size_t position = 0; position < parsed.variables.size(); ++position) {
    parsed.variable_positions.insert_or_assign(parsed.variables[position].name, position);
  }
  return parsed;
}

std::expected<FileIdentity, LazyLoadError> read_file_identity(const Path &path) {
  struct stat info {};
  // `stat` follows symbolic links, so the identity is that of the target. `errno` is read at once,
  // before another call can overwrite it.
  if (::stat(path.str().c_str(), &info) != 0) {
    return std::unexpected(io_error(path, errno));
  }
  return identity_of(info);
}

// Reads the index between identity checks, by path before opening, through the handle after
// opening, and both ways after reading, so that the bytes parsed belong to one state of the file.
// The data file is only looked at here, not read; its identity is stored for later record reads to
// compare against.
std::expected<LazyLoadDb, LazyLoadError>
open_lazy_load_db(const Path &index_path, const Path &data_path, const LazyLoadLimits &limits) {
  auto before = read_file_identity(index_path);
  if (!before) {
    return std::unexpected(std::move(before.error()));
  }
  std::string bytes;
  {
    const ReadOnlyFile file(index_path);
    if (!file.is_open()) {
      return std::unexpected(io_error(index_path, file.open_error()));
    }
    auto opened = identity_through(file);
    if (!opened) {
      return std::unexpected(io_error(index_path, opened.error()));
    }
    // The path may have come to name another file between the first look and the opening; the
    // handle shows which one was opened.
    if (*opened != *before) {
      return std::unexpected(LazyLoadError::IndexChanged{});
    }
    // One byte over the limit is requested: with a limit of 100, a result of 101 bytes means too
    // large, while 100 bytes still fit. Memory use stays bounded whatever the size of the file.
    auto read = file.read_up_to(saturating_increment(limits.index_bytes));
    if (!read) {
      return std::unexpected(io_error(index_path, read.error()));
    }
    if (read->size() > limits.index_bytes) {
      return std::unexpected(LazyLoadError::IndexTooLarge{limits.index_bytes});
    }
    bytes = std::move(*read);
    // The two looks catch different changes: the path shows a file put in place of the old one,
    // the handle shows a write to the very file that was read.
    auto after_by_path = read_file_identity(index_path);
    if (!after_by_path) {
      return std::unexpected(std::move(after_by_path.error()));
    }
    auto after_by_handle = identity_through(file);
    if (!after_by_handle) {
      return std::unexpected(io_error(index_path, after_by_handle.error()));
    }
    if (*after_by_path != *before || *after_by_handle != *before) {
      return std::unexpected(LazyLoadError::IndexChanged{});
    }
  }
  auto decoded = read_rds_file(bytes, RdsFileLimits{});
  if (!decoded) {
    return std::unexpected(LazyLoadError::InvalidIndex{decoded.error().message()});
  }
  auto index = parse_lazy_load_index(*decoded);
  if (!index) {
    return std::unexpected(std::move(index.error()));
  }
  // A data file that cannot be looked up fails the opening, even though no record has been asked
  // for yet.
  auto data_identity = read_file_identity(data_path);
  if (!data_identity) {
    return std::unexpected(std::move(data_identity.error()));
  }
  return LazyLoadDb{data_path, std::move(*index), *data_identity, limits};
}

// The pointer leads into `index.variables`, so it holds only while the index lives and that vector
// is left alone. Null means that no variable has this name.
const LazyLoadEntry *lazy_load_lookup(const LazyLoadIndex &index, std::string_view name) {
  const auto found = index.variable_positions.find(name);
  return found == index.variable_positions.end() ? nullptr : &index.variables[found->second];
}

// A compressed record is a four-byte big-endian length followed by the compressed stream. The
// cheap checks come first: stored size, presence of the prefix, declared length, kind of
// compression. Only then is anything inflated, and the result must use up the whole input and
// match the declared length.
std::expected<std::string, LazyLoadError>
decompress_lazy_load_record(std::string_view stored, RecordCompression compression,
                            const LazyLoadLimits &limits) {
  if (stored.size() > limits.stored_record_bytes) {
    return std::unexpected(LazyLoadError::StoredTooLarge{limits.stored_record_bytes});
  }
  // Without compression there is no length prefix: the stored bytes are the record, so both limits
  // apply to the same size.
  if (compression == RecordCompression::None) {
    if (stored.size() > limits.decompressed_record_bytes) {
      return std::unexpected(LazyLoadError::DecompressedTooLarge{limits.decompressed_record_bytes});
    }
    return std::string(stored);
  }
  if (stored.size() < 4) {
    return std::unexpected(LazyLoadError::ShortRecord{});
  }
  const std::uint32_t declared = big_endian_word(stored);
  if (declared > limits.decompressed_record_bytes) {
    return std::unexpected(LazyLoadError::DecompressedTooLarge{limits.decompressed_record_bytes});
  }
  // This comes after the prefix checks, so a Bzip2 or Xz record that is too short or declares too
  // much reports that first.
  if (compression != RecordCompression::Zlib) {
    return std::unexpected(LazyLoadError::UnsupportedCompression{compression});
  }
  constexpr std::size_t kInitialBuffer = 8192;
  // The cap lies one byte above the limit, so output that goes over it can be seen. The first
  // buffer follows the declared length but stays at 8192 bytes at most: a prefix of 100 starts
  // with 100 bytes, one of 1000000 with 8192, so a false prefix cannot cause a large allocation by
  // itself.
  auto inflated = inflate_capped(stored.substr(4), StreamFormat::Zlib,
                                 saturating_increment(limits.decompressed_record_bytes),
                                 std::min<std::size_t>(declared, kInitialBuffer));
  if (!inflated) {
    return std::unexpected(LazyLoadError::DecompressionFailed{std::move(inflated.error())});
  }
  // A stream cut off at the cap was not read to its end, so its trailing
  // bytes say nothing: the size is the error.
  if (inflated->output.size() > limits.decompressed_record_bytes) {
    return std::unexpected(LazyLoadError::DecompressedTooLarge{limits.decompressed_record_bytes});
  }
  const std::uint64_t after_prefix = stored.size() - 4;
  // The consumed count includes the zlib trailer, so a clean record uses everything behind the
  // prefix. With 104 bytes stored and 90 consumed, 100 - 90 = 10 bytes are left over.
  if (inflated->consumed != after_prefix) {
    const std::uint64_t trailing =
        inflated->consumed < after_prefix ? after_prefix - inflated->consumed : 0;
    return std::unexpected(LazyLoadError::TrailingBytes{trailing});
  }
  if (inflated->output.size() != declared) {
    return std::unexpected(LazyLoadError::SizeMismatch{declared, inflated->output.size()});
  }
  return std::move(inflated->output);
}

namespace {

// Reads and decompresses the record at `location`.
std::expected<LazyLoadRecord, LazyLoadError> read_record_at(const LazyLoadDb &database,
                                                            const RecordLocation location) {
  const Path &path = database.data_path;

  auto current = read_file_identity(path);
  if (!current) {
    return std::unexpected(std::move(current.error()));
  }
  // The offsets in the index fit only the data file as it was at opening, so any later change
  // makes every record read fail until the database is opened again.
  if (*current != database.data_identity) {
    return std::unexpected(LazyLoadError::DataFileChanged{});
  }
  // Subtracting from the maximum keeps the test itself from wrapping, and lets the next check add
  // the two numbers without overflow.
  if (location.length > std::numeric_limits<std::uint64_t>::max() - location.offset) {
    return std::unexpected(LazyLoadError::RangeOverflow{location.offset, location.length});
  }
  // A record may end exactly at the end of the file: offset 90 and length 10 fit a file of 100
  // bytes, length 11 does not.
  if (location.offset + location.length > current->size) {
    return std::unexpected(
        LazyLoadError::RangeOutsideFile{location.offset, location.length, current->size});
  }
  // The limit is applied to the length in the index, before any buffer of that size is made.
  if (location.length > database.limits.stored_record_bytes) {
    return std::unexpected(LazyLoadError::StoredTooLarge{database.limits.stored_record_bytes});
  }
  LazyLoadRecord record;
  {
    const ReadOnlyFile file(path);
    if (!file.is_open()) {
      return std::unexpected(io_error(path, file.open_error()));
    }
    auto opened = identity_through(file);
    if (!opened) {
      return std::unexpected(io_error(path, opened.error()));
    }
    // Shows that the opened file is the one whose size the range was checked against.
    if (*opened != *current) {
      return std::unexpected(LazyLoadError::DataFileChanged{});
    }
    auto bytes = file.read_exactly(location.offset, location.length);
    if (!bytes) {
      return std::unexpected(io_error(path, bytes.error()));
    }
    record.stored = std::move(*bytes);
    auto after_by_path = read_file_identity(path);
    if (!after_by_path) {
      return std::unexpected(std::move(after_by_path.error()));
    }
    auto after_by_handle = identity_through(file);
    if (!after_by_handle) {
      return std::unexpected(io_error(path, after_by_handle.error()));
    }
    // Bytes read during a change could mix old and new content, so they are dropped unless both
    // looks still match the state at opening.
    if (*after_by_path != database.data_identity || *after_by_handle != database.data_identity) {
      return std::unexpected(LazyLoadError::DataFileChanged{});
    }
  }
  // The stored bytes stay in the record beside the decompressed ones, so the caller gets both
  // forms. The compression is a property of the whole index, not of the single record.
  auto decompressed =
      decompress_lazy_load_record(record.stored, database.index.compression, database.limits);
  if (!decompressed) {
    return std::unexpected(std::move(decompressed.error()));
  }
  record.decompressed = std::move(*decompressed);
  record.location = location;
  record.compression = database.index.compression;
  return record;
}

// The common end of both lookups: a null `entry` means that the name was not found, and `name`
// serves only the error texts.
std::expected<LazyLoadRecord, LazyLoadError>
read_record_of(const LazyLoadDb &database, const LazyLoadEntry *entry, std::string_view name) {
  if (entry == nullptr) {
    return std::unexpected(LazyLoadError::VariableNotFound{std::string(name)});
  }
  // Compound and other descriptors do exist under their name but do not give one location to read,
  // so they get an error of their own instead of "unknown variable".
  const auto *direct = std::get_if<DirectRecord>(&entry->descriptor);
  if (direct == nullptr) {
    return std::unexpected(LazyLoadError::NotDirectRecord{std::string(name)});
  }
  return read_record_at(database, direct->location);
}

} // namespace

std::expected<LazyLoadRecord, LazyLoadError> read_lazy_load_record(const LazyLoadDb &database,
                                                                   std::string_view name) {
  return read_record_of(database, lazy_load_lookup(database.index, name), name);
}

std::expected<LazyLoadRecord, LazyLoadError> read_lazy_load_reference(const LazyLoadDb &database,
                                                                      std::string_view key) {
  const auto &references = database.index.references;
  // References have no position map, so this is a linear search. With repeated names the first
  // entry is taken, whereas the map for variables keeps the last.
  const auto entry =
      std::find_if(references.begin(), references.end(),
                   [&](const LazyLoadEntry &reference) { return reference.name == key; });
  return read_record_of(database, entry == references.end() ? nullptr : &*entry, key);
}

} // namespace orvex::marlet
