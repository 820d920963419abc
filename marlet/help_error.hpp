// The one error type of the help topic table and the help database. Its
// display text is what the package harvester reports for a package whose
// help cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "marlet/lazy_load.hpp"
#include "marlet/rds.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex::marlet {

/// A failure to read `Meta/Rd.rds`, the help database, or one help page.
struct HelpDatabaseError {
  /// The system refused an operation on `path`; `message` is its own text.
  struct Io {
    Path path;
    std::string message;
    friend bool operator==(const Io &, const Io &) = default;
  };
  /// `Meta/Rd.rds` starts with no known marker; `magic` holds its first
  /// bytes (at most six).
  struct CompressionMagic {
    Path path;
    std::string magic;
    friend bool operator==(const CompressionMagic &, const CompressionMagic &) = default;
  };
  struct RdsDecode {
    RdsDecodeError error;
    friend bool operator==(const RdsDecode &, const RdsDecode &) = default;
  };
  struct RdsEnvelope {
    RdsEnvelopeError error;
    friend bool operator==(const RdsEnvelope &, const RdsEnvelope &) = default;
  };
  /// The topic table or the database's index does not hold what it must.
  struct MalformedIndex {
    std::string message;
    friend bool operator==(const MalformedIndex &, const MalformedIndex &) = default;
  };
  struct IndexTooLarge {
    std::uint64_t limit = 0;
    friend bool operator==(const IndexTooLarge &, const IndexTooLarge &) = default;
  };
  struct StoredRecordTooLarge {
    std::uint64_t limit = 0;
    friend bool operator==(const StoredRecordTooLarge &, const StoredRecordTooLarge &) = default;
  };
  struct DecompressedRecordTooLarge {
    std::uint64_t limit = 0;
    friend bool operator==(const DecompressedRecordTooLarge &,
                           const DecompressedRecordTooLarge &) = default;
  };
  /// A file of the database changed while it was being read.
  struct DatabaseChanged {
    Path path;
    friend bool operator==(const DatabaseChanged &, const DatabaseChanged &) = default;
  };
  struct UnsupportedCompression {
    RecordCompression compression = RecordCompression::None;
    friend bool operator==(const UnsupportedCompression &,
                           const UnsupportedCompression &) = default;
  };
  /// No help page is stored under `key`.
  struct TopicNotFound {
    std::string key;
    friend bool operator==(const TopicNotFound &, const TopicNotFound &) = default;
  };
  struct SizeMismatch {
    std::uint64_t declared = 0;
    std::uint64_t actual = 0;
    friend bool operator==(const SizeMismatch &, const SizeMismatch &) = default;
  };

  using Detail = std::variant<Io, CompressionMagic, RdsDecode, RdsEnvelope, MalformedIndex,
                              IndexTooLarge, StoredRecordTooLarge, DecompressedRecordTooLarge,
                              DatabaseChanged, UnsupportedCompression, TopicNotFound, SizeMismatch>;
  Detail detail;

  template <typename Kind>
  requires std::is_constructible_v<Detail, Kind> HelpDatabaseError(Kind kind)
      : detail(std::move(kind)) {} // NOLINT: a variant of the error

  template <typename Kind> [[nodiscard]] const Kind *as() const {
    return std::get_if<Kind>(&detail);
  }

  /// The display text, such as "unknown topic \"plot\"" or "malformed
  /// help-db index: invalid Meta/Rd.rds: root is not a list".
  [[nodiscard]] std::string message() const;
  [[nodiscard]] Error to_error() const { return Error(message()); }

  friend bool operator==(const HelpDatabaseError &, const HelpDatabaseError &) = default;
};

} // namespace orvex::marlet
