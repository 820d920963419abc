// The help database of an installed package: the lazy-load database in its
// `help` directory, named after the package, with one record per help page
// keyed by the page's file name without extension. A page reads as the
// decoded R value of its Rd object.
#pragma once

#include <expected>
#include <string_view>

#include "marlet/help_error.hpp"
#include "marlet/lazy_load.hpp"
#include "marlet/rvalue.hpp"
#include "orvex-base/path.hpp"

namespace orvex::marlet {

/// An opened help database and the path that names it in a message about
/// a changed database.
struct HelpDatabase {
  LazyLoadDb database;
  Path path;
};

/// Opens the help database of `index_path` (`help/<pkg>.rdx`) and
/// `data_path` (`help/<pkg>.rdb`); its `path` is the index path. Failures
/// are reported as `help_error_from_open` says.
std::expected<HelpDatabase, HelpDatabaseError> open_help_database(const Path &index_path,
                                                                  const Path &data_path);

/// The help page stored under `key`, decoded. A key that is no variable
/// gives `TopicNotFound` without touching the data file.
std::expected<RValue, HelpDatabaseError> read_help_topic(const HelpDatabase &help,
                                                         std::string_view key);

/// The error that reports a failure to open the help database whose index
/// is `index_path`.
HelpDatabaseError help_error_from_open(const LazyLoadError &error, const Path &index_path);

} // namespace orvex::marlet
