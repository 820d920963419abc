// Opening the help database and reading its pages.
#include "marlet/help_db.hpp"

#include <fmt/format.h>

#include "marlet/debug_literal.hpp"
#include "marlet/rds.hpp"

namespace orvex::marlet {

namespace {

// How a failed record read is reported for the page stored under `key`.
HelpDatabaseError help_error_from_read(const LazyLoadError &error, const HelpDatabase &help,
                                       std::string_view key) {
  using L = LazyLoadError;
  using H = HelpDatabaseError;
  // `as` gives null unless the error holds that kind, so the tests exclude one another and their
  // order does not matter.
  if (const auto *io = error.as<L::Io>()) {
    return H::Io{io->path, io->message};
  }
  if (const auto *unsupported = error.as<L::UnsupportedCompression>()) {
    return H::UnsupportedCompression{unsupported->compression};
  }
  if (const auto *stored = error.as<L::StoredTooLarge>()) {
    return H::StoredRecordTooLarge{stored->limit};
  }
  if (const auto *decompressed = error.as<L::DecompressedTooLarge>()) {
    return H::DecompressedRecordTooLarge{decompressed->limit};
  }
  if (const auto *mismatch = error.as<L::SizeMismatch>()) {
    return H::SizeMismatch{mismatch->declared, mismatch->actual};
  }
  // This kind carries no path of its own, so the path kept since the database was opened fills the
  // message.
  if (error.as<L::DataFileChanged>() != nullptr) {
    return H::DatabaseChanged{help.path};
  }
  // Kinds without a help counterpart, such as a range outside the file or trailing bytes, end
  // here; their own text is kept after the quoted key.
  return H::MalformedIndex{
      fmt::format("failed to read record {}: {}", quote_debug(key), error.message())};
}

} // namespace

HelpDatabaseError help_error_from_open(const LazyLoadError &error, const Path &index_path) {
  using L = LazyLoadError;
  using H = HelpDatabaseError;
  if (const auto *io = error.as<L::Io>()) {
    return H::Io{io->path, io->message};
  }
  if (const auto *too_large = error.as<L::IndexTooLarge>()) {
    return H::IndexTooLarge{too_large->limit};
  }
  // The lazy-load error does not say which index changed, so the caller's path is put in.
  if (error.as<L::IndexChanged>() != nullptr) {
    return H::DatabaseChanged{index_path};
  }
  // Everything else, from an undecodable file to a bad variable entry, is folded into one kind and
  // told apart by its inner text.
  return H::MalformedIndex{fmt::format("invalid lazy-load database: {}", error.message())};
}

std::expected<HelpDatabase, HelpDatabaseError> open_help_database(const Path &index_path,
                                                                  const Path &data_path) {
  auto database = open_lazy_load_db(index_path, data_path);
  if (!database) {
    return std::unexpected(help_error_from_open(database.error(), index_path));
  }
  return HelpDatabase{std::move(*database), index_path};
}

std::expected<RValue, HelpDatabaseError> read_help_topic(const HelpDatabase &help,
                                                         std::string_view key) {
  // The lookup comes first because the record read would report an unknown key as
  // `VariableNotFound`, which `help_error_from_read` would turn into a malformed index instead of
  // a missing topic.
  if (lazy_load_lookup(help.database.index, key) == nullptr) {
    return std::unexpected(HelpDatabaseError::TopicNotFound{std::string(key)});
  }
  auto record = read_lazy_load_record(help.database, key);
  if (!record) {
    return std::unexpected(help_error_from_read(record.error(), help, key));
  }
  auto value = decode_rds(record->decompressed, DecodeLimits{});
  if (!value) {
    return std::unexpected(HelpDatabaseError::RdsDecode{std::move(value.error())});
  }
  return std::move(*value);
}

} // namespace orvex::marlet
