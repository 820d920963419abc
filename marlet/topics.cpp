// Reading `Meta/Rd.rds` into the topic table, and record keys of rows.
#include "marlet/topics.hpp"

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "marlet/debug_literal.hpp"
#include "marlet/read_only_file.hpp"

namespace orvex::marlet {

namespace {

// Turns the package's topic index from a file into a table of rows with a map from alias to row.
// Reading goes in stages: load the bounded bytes, decode them, check that the value has the shape
// of a data frame, then fill one row at a time. Faults in the frame or its aliases refuse the
// whole table, while faults in the other columns stay in the cell they affect. A caller then finds
// a row by alias and derives the page's database key from that row's file cell.
HelpDatabaseError malformed(std::string_view message) {
  return HelpDatabaseError::MalformedIndex{fmt::format("invalid Meta/Rd.rds: {}", message)};
}

// Null covers both a missing attribute and one that is not a character vector; callers treat the
// two alike.
const RStrings *strings_attribute(const RValue &value, std::string_view name) {
  const RValue *found = attribute(value, name);
  return found == nullptr ? nullptr : found->as<RStrings>();
}

bool is_data_frame(const RValue &root) {
  const RStrings *classes = strings_attribute(root, "class");
  if (classes == nullptr) {
    return false;
  }
  for (const RString &element : classes->values) {
    // A class name that is NA or does not convert is skipped, and the wanted name may stand at any
    // position, as in a frame with several classes.
    auto text = r_string_to_utf8(element);
    if (text && *text && (*text)->view() == "data.frame") {
      return true;
    }
  }
  return false;
}

// The row count that `row.names` gives, or the message that refuses it.
std::expected<std::uint64_t, std::string> row_count(const RValue &root) {
  const RValue *row_names = attribute(root, "row.names");
  if (row_names == nullptr) {
    return std::unexpected(std::string("missing row.names attribute"));
  }
  if (const auto *integer = row_names->as<RInteger>()) {
    // R stores automatic row names compactly as c(NA, -n) (or c(NA, n)).
    if (integer->values.size() == 2 && !integer->values[0]) {
      if (!integer->values[1]) {
        return std::unexpected(std::string("NA row count in row.names"));
      }
      // The count is widened to 64 bits before its sign is dropped, since the smallest 32-bit
      // integer has no positive counterpart. c(NA, -3) gives 3 rows.
      return static_cast<std::uint64_t>(std::llabs(std::int64_t{*integer->values[1]}));
    }
    // Any other integer vector holds one name per row, so c(7, 9) also gives 2.
    return integer->values.size();
  }
  if (const auto *strings = row_names->as<RStrings>()) {
    return strings->values.size();
  }
  return std::unexpected(std::string("row.names is not an integer or character vector"));
}

// The cell of column `name` (absent when `column` is null) for `row` of
// `n_rows`.
TopicCell read_cell(std::string_view name, const RValue *column, std::size_t row,
                    std::size_t n_rows) {
  if (column == nullptr) {
    return TopicCell::absent();
  }
  const auto *strings = column->as<RStrings>();
  if (strings == nullptr) {
    return TopicCell::invalid(fmt::format("{} is not a character vector", name));
  }
  // Too many values spoil every cell of the column, but too few spoil only the rows past the end.
  // With 3 rows, 4 values make all three cells invalid, while 2 values leave rows 0 and 1 readable
  // and make row 2 invalid.
  if (strings->values.size() > n_rows) {
    return TopicCell::invalid(
        fmt::format("{} has {} values for {} rows", name, strings->values.size(), n_rows));
  }
  if (row >= strings->values.size()) {
    return TopicCell::invalid(fmt::format("{} has no value at row {}", name, row));
  }
  auto text = r_string_to_utf8(strings->values[row]);
  // Two levels are checked: a failed conversion makes the cell invalid, and a successful one
  // without text means NA.
  if (!text) {
    return TopicCell::invalid(fmt::format("{} at row {}: {}", name, row, text.error().message()));
  }
  if (!*text) {
    return TopicCell::missing();
  }
  return TopicCell::of_text((*text)->str());
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

} // namespace

std::expected<HelpTopics, HelpDatabaseError> parse_rd_meta(const RValue &rd_meta) {
  const RList *columns = rd_meta.as<RList>();
  if (columns == nullptr) {
    return std::unexpected(malformed("root is not a list"));
  }
  if (!is_data_frame(rd_meta)) {
    return std::unexpected(malformed("class does not include \"data.frame\""));
  }
  const RStrings *names = strings_attribute(rd_meta, "names");
  if (names == nullptr) {
    return std::unexpected(malformed("missing character names attribute"));
  }
  // Names and columns are paired by position, so this check is what keeps the later indexing of
  // columns by name position in range.
  if (names->values.size() != columns->values.size()) {
    return std::unexpected(malformed("column names and columns have different lengths"));
  }
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> column_positions;
  for (std::size_t position = 0; position < names->values.size(); ++position) {
    auto text = r_string_to_utf8(names->values[position]);
    if (!text || !*text) {
      // An NA name converts without an error, so one is built here to give its reason through the
      // same message function as the others.
      const std::string reason =
          text ? HelpDatabaseError(HelpDatabaseError::MalformedIndex{"unexpected NA string"})
                     .message()
               : text.error().message();
      return std::unexpected(
          malformed(fmt::format("invalid column name at {}: {}", position, reason)));
    }
    // emplace leaves an existing entry as it is and reports false, which exposes the duplicate.
    if (!column_positions.emplace((*text)->str(), position).second) {
      return std::unexpected(
          malformed(fmt::format("duplicate column name {}", quote_debug((*text)->view()))));
    }
  }
  // Gives a pointer into `rd_meta`, or null for a column that is not there; only Aliases is
  // required, so the other lookups pass null on to read_cell.
  const auto column = [&](std::string_view name) -> const RValue * {
    const auto found = column_positions.find(name);
    return found == column_positions.end() ? nullptr : &columns->values[found->second];
  };
  const RValue *aliases_column = column("Aliases");
  if (aliases_column == nullptr) {
    return std::unexpected(malformed("missing required column \"Aliases\""));
  }
  const RList *aliases = aliases_column->as<RList>();
  if (aliases == nullptr) {
    return std::unexpected(malformed("column \"Aliases\" is not a list"));
  }
  auto n_rows = row_count(rd_meta);
  if (!n_rows) {
    return std::unexpected(malformed(n_rows.error()));
  }
  // The two counts come from separate parts of the frame. Once they agree, the number of alias
  // elements serves as the row count for everything below.
  if (*n_rows != aliases->values.size()) {
    return std::unexpected(malformed(fmt::format("row.names implies {} rows but Aliases has {}",
                                                 *n_rows, aliases->values.size())));
  }
  const std::size_t rows = aliases->values.size();
  const RValue *name_column = column("Name");
  const RValue *title_column = column("Title");
  const RValue *file_column = column("File");

  HelpTopics topics;
  topics.rows.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const auto *row_aliases = aliases->values[row].as<RStrings>();
    if (row_aliases == nullptr) {
      return std::unexpected(
          malformed(fmt::format("Aliases at row {} is not a character vector", row)));
    }
    // The row is filled in place. The reference holds because nothing else is added to `rows`
    // during this pass.
    TopicRow &topic = topics.rows.emplace_back();
    topic.aliases.reserve(row_aliases->values.size());
    for (std::size_t element = 0; element < row_aliases->values.size(); ++element) {
      auto text = r_string_to_utf8(row_aliases->values[element]);
      if (!text) {
        return std::unexpected(malformed(fmt::format("invalid Aliases at row {}, element {}: {}",
                                                     row, element, text.error().message())));
      }
      // An NA alias keeps its place as an empty entry, so positions match the stored vector.
      topic.aliases.push_back(*text ? std::optional<std::string>((*text)->str()) : std::nullopt);
    }
    topic.name = read_cell("Name", name_column, row, rows);
    topic.title = read_cell("Title", title_column, row, rows);
    topic.file = read_cell("File", file_column, row, rows);
  }
  for (std::size_t row = 0; row < topics.rows.size(); ++row) {
    for (const auto &alias : topics.rows[row].aliases) {
      if (alias) {
        // Rows are visited in order and emplace does not overwrite, so if rows 0 and 2 both list
        // "plot", it maps to 0.
        topics.alias_rows.emplace(*alias, row);
      }
    }
  }
  return topics;
}

std::optional<std::size_t> find_topic_row(const HelpTopics &topics, std::string_view alias) {
  const auto found = topics.alias_rows.find(alias);
  if (found == topics.alias_rows.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<std::string> topic_record_key(const TopicRow &row) {
  const auto file = row.file.as_text();
  if (!file) {
    return std::nullopt;
  }
  std::string_view key = *file;
  // Trailing separators go first; otherwise the scan below would stop at one and leave an empty
  // name. "man/plot.Rd/" becomes "man/plot.Rd", then "plot.Rd", then "plot".
  while (!key.empty() && is_separator(key.back())) {
    key.remove_suffix(1);
  }
  for (std::size_t index = key.size(); index > 0; --index) {
    if (is_separator(key[index - 1])) {
      key.remove_prefix(index);
      break;
    }
  }
  // One ending at most is removed, and only in these two spellings: "a.Rd.Rd" gives "a.Rd", and
  // "a.RD" stays whole.
  if (key.size() >= 3 && (key.ends_with(".Rd") || key.ends_with(".rd"))) {
    key.remove_suffix(3);
  }
  return std::string(key);
}

HelpDatabaseError help_error_from_rds_file(const RdsFileFailure &failure, const Path &path) {
  if (const auto *read = std::get_if<RdsFileReadFailure>(&failure)) {
    return HelpDatabaseError::Io{read->path, read->message};
  }
  // The variant has two alternatives and the read failure has returned, so the envelope error is
  // the one left. Unknown magic and decode errors are unwrapped into their own kinds; the rest are
  // passed on whole.
  const auto &envelope = std::get<RdsEnvelopeError>(failure);
  if (const auto *magic = envelope.as<RdsEnvelopeError::UnknownMagic>()) {
    return HelpDatabaseError::CompressionMagic{path, magic->bytes};
  }
  if (const auto *decode = envelope.as<RdsEnvelopeError::Decode>()) {
    return HelpDatabaseError::RdsDecode{decode->error};
  }
  return HelpDatabaseError::RdsEnvelope{envelope};
}

std::expected<HelpTopics, HelpDatabaseError> read_rd_meta(const Path &path) {
  // The same limits set the read bound and go to the decoder, so the two agree on the largest
  // size.
  const RdsFileLimits limits;
  std::string bytes;
  {
    // The inner block closes the file before decoding starts; the bytes are moved out of it first.
    const ReadOnlyFile file(path);
    if (!file.is_open()) {
      return std::unexpected(help_error_from_rds_file(
          RdsFileReadFailure{path, std::strerror(file.open_error())}, path));
    }
    // The extra byte tells a file at the limit from a larger one. With a limit of 10, a 20-byte
    // file yields 11 bytes and is seen to be over; reading just 10 would make it look complete.
    const std::uint64_t bound = limits.max_compressed_bytes + 1;
    auto read = file.read_up_to(bound);
    if (!read) {
      return std::unexpected(
          help_error_from_rds_file(RdsFileReadFailure{path, std::strerror(read.error())}, path));
    }
    bytes = std::move(*read);
  }
  auto decoded = read_rds_file(bytes, limits);
  if (!decoded) {
    return std::unexpected(help_error_from_rds_file(std::move(decoded.error()), path));
  }
  // The table holds its own strings, so the decoded tree can be released on return.
  return parse_rd_meta(*decoded);
}

} // namespace orvex::marlet
