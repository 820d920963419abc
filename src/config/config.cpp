// The top level of orvex.toml and the built-in exclude patterns.
#include "src/config/config.hpp"

#include <array>

#include "src/config/toml_reader.hpp"

namespace orvex::config {

namespace {

// The position of a name here is the `key` number that `read_config` switches on: "exclude" is at
// 1 and so is handled by `case 1`. Reordering the names or inserting one means renumbering the
// cases, and the compiler does not notice a mismatch where the types still fit.
constexpr std::array<std::string_view, 8> kTopLevelKeys = {
    "extend", "exclude", "extend-exclude", "format", "lint", "index", "compat", "cache"};

constexpr std::array<std::string_view, 7> kDefaultExcludePatterns = {".git/",
                                                                     "renv/",
                                                                     "revdep/",
                                                                     "cpp11.R",
                                                                     "RcppExports.R",
                                                                     "extendr-wrappers.R",
                                                                     "import-standalone-*.R"};

} // namespace

std::vector<std::string> default_exclude_patterns() {
  // The braces select the iterator-range constructor, as the iterators themselves do not convert
  // to `std::string`; it builds an owned string from each view.
  return {kDefaultExcludePatterns.begin(), kDefaultExcludePatterns.end()};
}

ReadResult<Config> read_config(const Value &value) {
  // A value that is no table has no keys to go through, so it is refused before any field is read.
  if (value.kind() != ValueKind::Table) {
    return std::unexpected(ReadError{invalid_type_message(value, "a table"), std::nullopt});
  }
  // Starts as the built-in configuration, so a key the file leaves out keeps its default. The
  // lambda below fills it in place through the reference capture.
  Config config;
  auto read = read_record(value, "a table", kTopLevelKeys,
                          [&](std::size_t key, const Value &field) -> ReadResult<void> {
                            switch (key) {
                            case 0:
                              return assign_field(read_string(field), config.extend);
                            case 1:
                              return assign_field(read_string_list(field), config.exclude);
                            case 2:
                              return assign_field(read_string_list(field), config.extend_exclude);
                            case 3:
                              return assign_field(read_format_config(field), config.format);
                            case 4:
                              return assign_field(read_lint_config(field), config.lint);
                            case 5:
                              return assign_field(read_index_config(field), config.index);
                            case 6:
                              return assign_field(read_compat_config(field), config.compat);
                            // Takes position 7, "cache". A ninth key added without its own case
                            // would also land here and be read as a boolean into `config.cache`.
                            default:
                              return assign_field(read_bool(field), config.cache);
                            }
                          });
  // Fields read before the failure may already be set, but that partly filled `config` is dropped
  // and only the error leaves.
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return config;
}

} // namespace orvex::config
