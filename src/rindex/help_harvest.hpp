// The help of one exported or data name of an installed package, read from
// the package's own help files and rendered as markdown.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

/// One page of a package's help.
struct HelpPage {
  /// Its row in the topic table.
  std::size_t row = 0;
  /// The aliases of its row in the topic table, NA ones left out.
  std::vector<std::string> aliases;
  /// What `harvest_help_topic` gives for any of the aliases.
  HelpDoc doc;
  /// The lines of `doc.usage`, counted from 0, on which a method's call
  /// begins (see `RenderedUsage`).
  std::vector<std::size_t> method_lines;
};

/// The pages of the topic table's rows that `read` accepts (every row
/// without it) and that have something in their help, in the table's
/// order. Empty without a topic table; a page that cannot be read keeps its
/// table title, as in `harvest_help_topic`.
std::vector<HelpPage>
harvest_help_pages(const HelpSource &source,
                   const std::function<bool(const marlet::TopicRow &)> &read = nullptr);

} // namespace orvex::rindex
