// The errors of harvesting packages into the index: one package that cannot
// be harvested, and a package's code database that cannot be read. Each has
// a fixed display text, which the `index` command prints in its warnings
// and the harvest writes to its log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "marlet/lazy_load.hpp"
#include "src/rindex/rds.hpp"

namespace orvex::rindex {

enum class HarvestErrorKind : std::uint8_t {
  /// The directory holds no regular file DESCRIPTION; the message is the
  /// directory.
  NotAPackage,
  /// The DESCRIPTION could not be read; the message is the system's text.
  Io,
  /// The DESCRIPTION lacks or misstates a field the index needs; the
  /// message says which.
  MalformedDescription,
};

/// Why one package could not be harvested. Display texts: "{directory} is
/// not an installed R package", "harvest I/O error: {message}" and
/// "malformed DESCRIPTION: {message}".
class HarvestError {
public:
  static HarvestError not_a_package(std::string directory) {
    return HarvestError(HarvestErrorKind::NotAPackage, std::move(directory));
  }
  static HarvestError io(std::string message) {
    return HarvestError(HarvestErrorKind::Io, std::move(message));
  }
  static HarvestError malformed_description(std::string message) {
    return HarvestError(HarvestErrorKind::MalformedDescription, std::move(message));
  }

  [[nodiscard]] HarvestErrorKind kind() const { return kind_; }
  [[nodiscard]] const std::string &message() const { return message_; }
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const HarvestError &, const HarvestError &) = default;

private:
  HarvestError(HarvestErrorKind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}

  HarvestErrorKind kind_;
  std::string message_;
};

enum class CodeDbErrorKind : std::uint8_t {
  /// The system refused to open or read a file of the database.
  Io,
  /// A record's serialisation could not be decoded.
  Rds,
  /// Anything else the lazy-load reader refused: a broken or oversized
  /// index, an unknown variable, a record outside the data file.
  MalformedIndex,
};

/// A failure to read a package's code database. Display texts:
/// "lazy-load I/O error: {message}", "lazy-load RDS error: {rds error}" and
/// "malformed .rdx index: {message}".
class CodeDbError {
public:
  static CodeDbError io(std::string message) {
    return CodeDbError(CodeDbErrorKind::Io, std::move(message), std::nullopt);
  }
  static CodeDbError rds(RdsError error) {
    return CodeDbError(CodeDbErrorKind::Rds, {}, std::move(error));
  }
  static CodeDbError malformed_index(std::string message) {
    return CodeDbError(CodeDbErrorKind::MalformedIndex, std::move(message), std::nullopt);
  }

  [[nodiscard]] CodeDbErrorKind kind() const { return kind_; }
  /// The lazy-load reader's text of `Io` and `MalformedIndex`; empty for `Rds`.
  [[nodiscard]] const std::string &message() const { return message_; }
  /// The decoder's error of `Rds`; null for the others.
  [[nodiscard]] const RdsError *rds_error() const { return rds_ ? &*rds_ : nullptr; }
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const CodeDbError &, const CodeDbError &) = default;

private:
  CodeDbError(CodeDbErrorKind kind, std::string message, std::optional<RdsError> rds)
      : kind_(kind), message_(std::move(message)), rds_(std::move(rds)) {}

  CodeDbErrorKind kind_;
  std::string message_;
  std::optional<RdsError> rds_;
};

/// The code-database error of a lazy-load failure: the reader's I/O failure
/// becomes `Io`, everything else `MalformedIndex`, each with the reader's
/// display text (so an unknown variable reads as a malformed index).
CodeDbError code_db_error_from_lazy_load(const marlet::LazyLoadError &error);

} // namespace orvex::rindex
