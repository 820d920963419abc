// Loading and extension of configuration files.
#include "src/config/loading.hpp"

#include <fmt/format.h>

#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/version_number.hpp"
#include "src/config/toml_reader.hpp"

namespace orvex::config {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct ParsedFile {
  std::string text;
  toml::table table;
};

// The byte offset of a reader position (1-based line, column in characters).
std::size_t offset_at(std::string_view text, const toml::source_position &position) {
  std::size_t offset = 0;
  for (std::uint32_t line = 1; line < position.line && offset < text.size(); ++line) {
    const std::size_t newline = text.find('\n', offset);
    if (newline == std::string_view::npos) {
      return text.size();
    }
    offset = newline + 1;
  }
  for (std::uint32_t column = 1; column < position.column && offset < text.size(); ++column) {
    if (text[offset] == '\n') {
      break;
    }
    offset += utf8::sequence_length(static_cast<unsigned char>(text[offset]));
  }
  return std::min(offset, text.size());
}

ConfigError parse_error_at(const Path &path, std::string_view text,
                           const std::optional<toml::source_position> &position,
                           std::string message) {
  LineColumn where{1, 1};
  if (position) {
    where = line_col_at(text, offset_at(text, *position));
  }
  return ConfigError::Parse{path, where.line, where.column, std::move(message)};
}

ConfigResult<ParsedFile> read_and_parse(const Path &path) {
  // Only a regular file of at most 16 MiB: a FIFO or a device named as the
  // configuration (or as an `extend` target) is never opened.
  auto bytes = read_regular_file(path);
  if (!bytes) {
    // The message is "{path}: {reason}"; the error keeps the reason alone.
    std::string reason = bytes.error().message();
    const std::string prefix = path.str() + ": ";
    if (reason.starts_with(prefix)) {
      reason.erase(0, prefix.size());
    }
    return std::unexpected(ConfigError::Read{path, std::move(reason)});
  }
  ParsedFile parsed;
  parsed.text = std::move(*bytes);
  if (!utf8::is_valid(parsed.text)) {
    return std::unexpected(ConfigError::Read{path, "stream did not contain valid UTF-8"});
  }
  if (std::string_view(parsed.text).starts_with(kByteOrderMark)) {
    parsed.text.erase(0, kByteOrderMark.size());
  }
  try {
    parsed.table = toml::parse(std::string_view(parsed.text));
  } catch (const toml::parse_error &error) {
    std::optional<toml::source_position> position;
    if (error.source().begin) {
      position = error.source().begin;
    }
    return std::unexpected(
        parse_error_at(path, parsed.text, position, std::string(error.description())));
  }
  return parsed;
}

// Where an `extend` value points: "~" and "~/..." expand with HOME when it
// is set; a relative path is taken against the directory of `including` as
// written (the working directory when it has none).
Path extend_target(const Path &including, const std::string &extend) {
  if (auto home = environment_value("HOME")) {
    if (extend == "~") {
      return Path(*home);
    }
    if (extend.starts_with("~/")) {
      return Path(*home).join(Path(std::string_view(extend).substr(2)));
    }
  }
  Path target(extend);
  if (target.is_absolute()) {
    return target;
  }
  return including.parent().value_or(Path(".")).join(target);
}

// Enters `path` into the chain: fails when its canonical form is there
// already, which is a cycle. The message names every file of the cycle in
// the order they extend each other, back to the first:
// "configuration cycle: /p/a.toml -> /p/b.toml -> /p/a.toml".
ConfigResult<void> enter_chain(const Path &path, std::vector<Path> &chain) {
  Path canonical = canonical_path(path).value_or(path);
  for (auto entered = chain.begin(); entered != chain.end(); ++entered) {
    if (*entered == canonical) {
      std::string cycle = "configuration cycle: ";
      for (auto member = entered; member != chain.end(); ++member) {
        cycle += member->str() + " -> ";
      }
      cycle += canonical.str();
      return std::unexpected(ConfigError::Invalid{"extend", path, std::move(cycle)});
    }
  }
  chain.push_back(std::move(canonical));
  return {};
}

// Follows the chain from a file that is already entered and parsed. The
// tables are collected outermost first and merged from the innermost base
// outwards, so each file wins over the files it extends; a loop instead of
// recursion keeps long chains off the stack.
ConfigResult<toml::table> follow_extends(Path path, toml::table table, std::vector<Path> &chain) {
  std::vector<toml::table> tables;
  while (true) {
    const toml::node *extend = table.get("extend");
    if (extend == nullptr) {
      tables.push_back(std::move(table));
      break;
    }
    if (!extend->is_string()) {
      return std::unexpected(ConfigError::Invalid{"extend", path, "must be a string path"});
    }
    Path base = extend_target(path, extend->as_string()->get());
    tables.push_back(std::move(table));
    if (auto entered = enter_chain(base, chain); !entered) {
      return std::unexpected(std::move(entered.error()));
    }
    auto parsed = read_and_parse(base);
    if (!parsed) {
      return std::unexpected(std::move(parsed.error()));
    }
    table = std::move(parsed->table);
    path = std::move(base);
  }
  toml::table merged = std::move(tables.back());
  for (std::size_t i = tables.size() - 1; i-- > 0;) {
    merge_config_tables(merged, std::move(tables[i]));
  }
  return merged;
}

} // namespace

LineColumn line_col_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  LineColumn where{1, 1};
  std::size_t i = 0;
  while (i < offset) {
    if (text[i] == '\n') {
      ++where.line;
      where.column = 1;
    } else {
      ++where.column;
    }
    i += utf8::sequence_length(static_cast<unsigned char>(text[i]));
  }
  return where;
}

void merge_config_tables(toml::table &base, toml::table &&overlay) {
  for (auto &&[key, value] : overlay) {
    toml::node *existing = base.get(key.str());
    if (existing == nullptr) {
      base.insert(key, std::move(value));
    } else if (existing->is_table() && value.is_table()) {
      merge_config_tables(*existing->as_table(), std::move(*value.as_table()));
    } else if (existing->is_array() && value.is_array() && key.str() == "extend-exclude") {
      toml::array &target = *existing->as_array();
      for (auto &&element : *value.as_array()) {
        target.push_back(std::move(element));
      }
    } else {
      base.insert_or_assign(key, std::move(value));
    }
  }
}

ConfigResult<toml::table> resolve_extends(const Path &path, std::vector<Path> &chain) {
  if (auto entered = enter_chain(path, chain); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  auto parsed = read_and_parse(path);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  return follow_extends(path, std::move(parsed->table), chain);
}

ConfigResult<void> parse_compat_versions(const Config &config, const Path &path) {
  if (auto widths = check_format_widths(config.format, path); !widths) {
    return widths;
  }
  auto check = [&](std::string_view key,
                   const std::optional<std::string> &text) -> ConfigResult<void> {
    if (text && !parse_version(*text)) {
      return std::unexpected(ConfigError::Invalid{
          std::string(key), path,
          fmt::format("`{}` is not a version string (expected dot- or dash-separated numbers, "
                      "e.g. \"4.1\" or \"7.3.2\")",
                      *text)});
    }
    return {};
  };
  if (auto r = check("compat.r", config.compat.r); !r) {
    return r;
  }
  return check("compat.roxygen2", config.compat.roxygen2);
}

ConfigResult<Config> load_config_file(const Path &path) {
  auto parsed = read_and_parse(path);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  ReadResult<Config> config = std::unexpected(ReadError{});
  if (parsed->table.contains("extend")) {
    std::vector<Path> chain;
    if (auto entered = enter_chain(path, chain); !entered) {
      return std::unexpected(std::move(entered.error()));
    }
    auto merged = follow_extends(path, std::move(parsed->table), chain);
    if (!merged) {
      return std::unexpected(std::move(merged.error()));
    }
    // The merged table carries no positions: its errors are placed at 1:1.
    config = read_config(Value(*merged, InputKind::Plain));
    if (!config) {
      return std::unexpected(ConfigError::Parse{path, 1, 1, std::move(config.error().message)});
    }
  } else {
    config = read_config(Value(parsed->table, InputKind::Located));
    if (!config) {
      return std::unexpected(parse_error_at(path, parsed->text, config.error().position,
                                            std::move(config.error().message)));
    }
  }
  if (auto checked = parse_compat_versions(*config, path); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  config->lint.compat_r = config->compat.r;
  config->lint.compat_roxygen2 = config->compat.roxygen2;
  return std::move(*config);
}

std::vector<Path> extend_chain_files(const Path &file) {
  std::vector<Path> chain;
  (void)resolve_extends(file, chain);
  return chain;
}

void anchor_index_paths(IndexConfig &index, std::span<const Path> chain) {
  // The file whose `[index]` table holds `key`, outermost first: a file
  // wins over the files it extends, so the first that sets the key set it.
  const auto setter = [&](std::string_view key) -> std::optional<Path> {
    for (const Path &file : chain) {
      auto parsed = read_and_parse(file);
      if (!parsed) {
        continue;
      }
      const toml::table *table = parsed->table.get_as<toml::table>("index");
      if (table != nullptr && table->contains(key)) {
        return file.parent();
      }
    }
    return std::nullopt;
  };
  const auto anchor = [](const Path &base, Path &path) {
    if (!path.str().empty() && !path.is_absolute()) {
      path = base.join(path);
    }
  };
  if (!index.library_paths.empty()) {
    if (const auto base = setter("library-paths")) {
      for (Path &library : index.library_paths) {
        anchor(*base, library);
      }
    }
  }
  if (index.cache_dir && !index.cache_dir->str().empty()) {
    if (const auto base = setter("cache-dir")) {
      anchor(*base, *index.cache_dir);
    }
  }
}

} // namespace orvex::config
