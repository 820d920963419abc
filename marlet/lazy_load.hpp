// The reader of R's lazy-load databases: an index file (`.rdx`, an RDS file
// whose value maps every stored object to a byte range) and a data file
// (`.rdb`) whose ranges each hold one record, normally a zlib stream behind
// a 4-byte big-endian length. Installed packages keep their help pages,
// their code and their data index this way.
//
// Opening reads and validates the index; a read looks a variable up, reads
// exactly its range and decompresses it. Both refuse to return data when a
// file changed while it was being read (its size or modification time moved).
// Records are not interpreted here: callers decode them with `decode_rds`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "marlet/rvalue.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex::marlet {

/// The compression the index records for every record. Only `None` and
/// `Zlib` records can be read.
enum class RecordCompression : std::uint8_t { None = 0, Zlib = 1, Bzip2 = 2, Xz = 3 };

/// "None", "Zlib", "Bzip2" or "Xz".
std::string_view to_string(RecordCompression compression);

/// A byte range of the data file. Both numbers are below 2^53, the range
/// in which R's doubles hold every integer.
struct RecordLocation {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const RecordLocation &, const RecordLocation &) = default;
};

/// One key of a compound descriptor.
struct LazyKey {
  std::string name;
  RecordLocation location;
  friend bool operator==(const LazyKey &, const LazyKey &) = default;
};

/// The object is one record.
struct DirectRecord {
  RecordLocation location;
  friend bool operator==(const DirectRecord &, const DirectRecord &) = default;
};
/// A compound descriptor: an eager key and lazy keys (distinct names, index
/// order, empty when there are none).
struct CompoundRecord {
  std::optional<RecordLocation> eager_key;
  std::vector<LazyKey> lazy_keys;
  friend bool operator==(const CompoundRecord &, const CompoundRecord &) = default;
};
/// Neither; kept only for `references` entries.
struct OtherRecord {
  friend bool operator==(const OtherRecord &, const OtherRecord &) = default;
};

/// What an index entry says about its object.
using EntryDescriptor = std::variant<DirectRecord, CompoundRecord, OtherRecord>;

struct LazyLoadEntry {
  std::string name;
  EntryDescriptor descriptor;
  friend bool operator==(const LazyLoadEntry &, const LazyLoadEntry &) = default;
};

/// A hash of names that also takes views, so a lookup builds no string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>()(name);
  }
};

/// A parsed index. When two variables share a name both stay in
/// `variables` and lookups find the later one.
struct LazyLoadIndex {
  std::vector<LazyLoadEntry> variables;
  std::vector<LazyLoadEntry> references;
  /// Variable name to its position in `variables`.
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> variable_positions;
  RecordCompression compression = RecordCompression::None;
};

/// A modification time as the platform reports it.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend bool operator==(const FileTime &, const FileTime &) = default;
};

/// What tells whether a file changed: its length and its modification time
/// (absent only where the platform has none, and then equal only to an
/// absent time).
struct FileIdentity {
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
  friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

/// Byte limits of the index and of each record, stored and decompressed:
/// 256 MiB each by default, the value every caller uses.
struct LazyLoadLimits {
  std::uint64_t index_bytes = 268'435'456;
  std::uint64_t stored_record_bytes = 268'435'456;
  std::uint64_t decompressed_record_bytes = 268'435'456;
};

/// An opened database. It never changes after opening and holds no open
/// file, so it may be read from several threads at once.
struct LazyLoadDb {
  Path data_path;
  LazyLoadIndex index;
  /// The data file as it was when the database was opened.
  FileIdentity data_identity;
  LazyLoadLimits limits;
};

/// One variable read: the bytes as stored (length prefix included) and the
/// serialisation they hold.
struct LazyLoadRecord {
  std::string stored;
  std::string decompressed;
  RecordLocation location;
  RecordCompression compression = RecordCompression::None;
};

/// A failure to open, parse or read a database.
struct LazyLoadError {
  /// The system refused an operation on `path`; `message` is its own text.
  struct Io {
    Path path;
    std::string message;
    friend bool operator==(const Io &, const Io &) = default;
  };
  struct IndexTooLarge {
    std::uint64_t limit = 0;
    friend bool operator==(const IndexTooLarge &, const IndexTooLarge &) = default;
  };
  struct IndexChanged {
    friend bool operator==(const IndexChanged &, const IndexChanged &) = default;
  };
  struct InvalidIndex {
    std::string message;
    friend bool operator==(const InvalidIndex &, const InvalidIndex &) = default;
  };
  struct InvalidVariable {
    std::string name;
    std::string message;
    friend bool operator==(const InvalidVariable &, const InvalidVariable &) = default;
  };
  struct VariableNotFound {
    std::string name;
    friend bool operator==(const VariableNotFound &, const VariableNotFound &) = default;
  };
  struct NotDirectRecord {
    std::string name;
    friend bool operator==(const NotDirectRecord &, const NotDirectRecord &) = default;
  };
  struct UnsupportedCompression {
    RecordCompression compression = RecordCompression::None;
    friend bool operator==(const UnsupportedCompression &,
                           const UnsupportedCompression &) = default;
  };
  struct RangeOverflow {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    friend bool operator==(const RangeOverflow &, const RangeOverflow &) = default;
  };
  struct RangeOutsideFile {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t file_size = 0;
    friend bool operator==(const RangeOutsideFile &, const RangeOutsideFile &) = default;
  };
  struct StoredTooLarge {
    std::uint64_t limit = 0;
    friend bool operator==(const StoredTooLarge &, const StoredTooLarge &) = default;
  };
  struct DecompressedTooLarge {
    std::uint64_t limit = 0;
    friend bool operator==(const DecompressedTooLarge &, const DecompressedTooLarge &) = default;
  };
  struct ShortRecord {
    friend bool operator==(const ShortRecord &, const ShortRecord &) = default;
  };
  struct SizeMismatch {
    std::uint64_t declared = 0;
    std::uint64_t actual = 0;
    friend bool operator==(const SizeMismatch &, const SizeMismatch &) = default;
  };
  struct DecompressionFailed {
    std::string message;
    friend bool operator==(const DecompressionFailed &, const DecompressionFailed &) = default;
  };
  struct TrailingBytes {
    std::uint64_t count = 0;
    friend bool operator==(const TrailingBytes &, const TrailingBytes &) = default;
  };
  struct DataFileChanged {
    friend bool operator==(const DataFileChanged &, const DataFileChanged &) = default;
  };

  using Detail =
      std::variant<Io, IndexTooLarge, IndexChanged, InvalidIndex, InvalidVariable, VariableNotFound,
                   NotDirectRecord, UnsupportedCompression, RangeOverflow, RangeOutsideFile,
                   StoredTooLarge, DecompressedTooLarge, ShortRecord, SizeMismatch,
                   DecompressionFailed, TrailingBytes, DataFileChanged>;
  Detail detail;

  template <typename Kind>
  requires std::is_constructible_v<Detail, Kind> LazyLoadError(Kind kind)
      : detail(std::move(kind)) {} // NOLINT: a variant of the error

  template <typename Kind> [[nodiscard]] const Kind *as() const {
    return std::get_if<Kind>(&detail);
  }

  /// The display text, such as "unknown variable \"plot\"" or "invalid
  /// lazy-load index: missing 'variables' field".
  [[nodiscard]] std::string message() const;
  [[nodiscard]] Error to_error() const { return Error(message()); }

  friend bool operator==(const LazyLoadError &, const LazyLoadError &) = default;
};

/// Opens the database of `index_path` (`.rdx`) and `data_path` (`.rdb`):
/// reads the index (at most `index_bytes` + 1 bytes, refusing it when it
/// changed during the read), decodes and validates it, and records the data
/// file's identity. A missing file is `Io` naming it.
std::expected<LazyLoadDb, LazyLoadError>
open_lazy_load_db(const Path &index_path, const Path &data_path, const LazyLoadLimits &limits = {});

/// Validates a decoded index: a named list whose fields `compressed`,
/// `variables` and `references` are checked in that order; other fields are
/// ignored. Fails with `InvalidIndex`, or `InvalidVariable` for an entry of
/// `variables`.
std::expected<LazyLoadIndex, LazyLoadError> parse_lazy_load_index(const RValue &index);

/// The identity of `path` from its metadata (links followed), without
/// opening it; `Io` when it cannot be read.
std::expected<FileIdentity, LazyLoadError> read_file_identity(const Path &path);

/// The variable named `name` (bytes compared exactly), or null.
const LazyLoadEntry *lazy_load_lookup(const LazyLoadIndex &index, std::string_view name);

/// Reads and decompresses the record of variable `name`: `VariableNotFound`
/// when there is none, `NotDirectRecord` when it is not one record, and
/// `DataFileChanged` when the data file is not the one that was opened or
/// changes during the read. Only the record's own range is read.
std::expected<LazyLoadRecord, LazyLoadError> read_lazy_load_record(const LazyLoadDb &database,
                                                                   std::string_view name);

/// Reads and decompresses the record of the reference `key` ("env::1"),
/// the stored form of an environment that a variable's record names; fails
/// as `read_lazy_load_record` does, `VariableNotFound` naming the key when
/// the index has no such reference.
std::expected<LazyLoadRecord, LazyLoadError> read_lazy_load_reference(const LazyLoadDb &database,
                                                                      std::string_view key);

/// The serialisation a stored record holds. `None` records are their own
/// bytes; `Zlib` records a 4-byte big-endian length and a zlib stream that
/// must end exactly at the record's end and produce exactly that length.
/// Decompression stops one byte past `decompressed_record_bytes`; reaching
/// that point is `DecompressedTooLarge`, whatever else the record holds.
std::expected<std::string, LazyLoadError>
decompress_lazy_load_record(std::string_view stored, RecordCompression compression,
                            const LazyLoadLimits &limits = {});

} // namespace orvex::marlet
