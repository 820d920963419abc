// The help topic table of an installed package: `Meta/Rd.rds`, a data frame
// with one row per help page (its name, title, aliases and source file). An
// alias resolves to its row, and a row to the key of its page in the help
// database.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "marlet/help_error.hpp"
#include "marlet/lazy_load.hpp"
#include "marlet/rds.hpp"
#include "marlet/rvalue.hpp"
#include "orvex-base/path.hpp"

namespace orvex::marlet {

/// The value of one column in one row.
struct TopicCell {
  enum class Kind : std::uint8_t {
    /// The data frame has no column of that name.
    Absent,
    /// The element is NA.
    Missing,
    /// The column or the element is unusable; `text` says why.
    Invalid,
    /// The element as text, in `text`.
    Text,
  };
  Kind kind = Kind::Absent;
  std::string text;

  static TopicCell absent() { return {Kind::Absent, {}}; }
  static TopicCell missing() { return {Kind::Missing, {}}; }
  static TopicCell invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
  static TopicCell of_text(std::string text) { return {Kind::Text, std::move(text)}; }

  /// The text of a `Text` cell; none for every other kind.
  [[nodiscard]] std::optional<std::string_view> as_text() const {
    return kind == Kind::Text ? std::optional<std::string_view>(text) : std::nullopt;
  }

  friend bool operator==(const TopicCell &, const TopicCell &) = default;
};

/// One help page: the columns `Name`, `Title` and `File`, and the page's
/// aliases in order (NA aliases are absent entries).
struct TopicRow {
  TopicCell name;
  TopicCell title;
  TopicCell file;
  std::vector<std::optional<std::string>> aliases;
  friend bool operator==(const TopicRow &, const TopicRow &) = default;
};

/// The topic table: rows in data-frame order, and each alias's row. An alias
/// that several rows list belongs to the first of them.
struct HelpTopics {
  std::vector<TopicRow> rows;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> alias_rows;
};

/// Reads the decoded `Meta/Rd.rds`. Fails with `MalformedIndex` whose
/// message begins "invalid Meta/Rd.rds: " when the value is no data frame
/// with a list column `Aliases` of character vectors and matching row
/// names; missing or broken `Name`, `Title` and `File` values do not fail
/// it but are recorded in their cells.
std::expected<HelpTopics, HelpDatabaseError> parse_rd_meta(const RValue &rd_meta);

/// The position of the row that `alias` (bytes compared exactly) belongs
/// to, or none.
std::optional<std::size_t> find_topic_row(const HelpTopics &topics, std::string_view alias);

/// The help-database key of a row: its file name without directories and
/// without a ".Rd" or ".rd" ending ("man/plot.Rd" gives "plot"; the file
/// ".Rd" gives ""). None unless the `file` cell is text.
std::optional<std::string> topic_record_key(const TopicRow &row);

/// Why an RDS file could not be read: the read itself failed, or its bytes
/// were refused.
struct RdsFileReadFailure {
  Path path;
  std::string message;
  friend bool operator==(const RdsFileReadFailure &, const RdsFileReadFailure &) = default;
};
using RdsFileFailure = std::variant<RdsFileReadFailure, RdsEnvelopeError>;

/// The error that reports a failure to read `Meta/Rd.rds` at `path`: a
/// failed read is `Io`, an unknown magic `CompressionMagic`, a decode error
/// `RdsDecode`, any other envelope error `RdsEnvelope`.
HelpDatabaseError help_error_from_rds_file(const RdsFileFailure &failure, const Path &path);

/// Reads, decodes and parses the `Meta/Rd.rds` at `path`; at most 256 MiB
/// and one byte are read, so that a larger file is refused as too large.
std::expected<HelpTopics, HelpDatabaseError> read_rd_meta(const Path &path);

} // namespace orvex::marlet
