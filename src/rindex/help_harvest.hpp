// The help of one exported or data name of an installed package, read from
// the package's own help files and rendered as markdown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "marlet/help_db.hpp"
#include "marlet/lazy_load.hpp"
#include "marlet/topics.hpp"
#include "src/rindex/package_index.hpp"

namespace orvex::rindex {

/// A package's help state, prepared once per package by the harvest.
struct HelpSource {
  /// The path of the package's help data file ("help/<pkg>.rdb"), as text;
  /// only for log messages.
  std::string data_file;
  /// The topic table of `Meta/Rd.rds`; none when it could not be read.
  std::optional<marlet::HelpTopics> topics;
  /// The help database; a bare lazy-load database over the same two files
  /// when the package directory's name differs from the package name; or
  /// nothing.
  std::variant<std::monostate, marlet::HelpDatabase, marlet::LazyLoadDb> help_database;
};

/// The help of `alias`: title, description, usage and documented arguments.
/// None when there is no topic table, no row carries the alias, or nothing
/// of the four could be rendered. Never fails; reasons go to the debug log.
std::optional<HelpDoc> harvest_help_topic(const HelpSource &source, std::string_view alias);

} // namespace orvex::rindex
