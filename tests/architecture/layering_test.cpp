// The layering of the source tree: every `#include "…"` of our own code goes
// to a layer that the layer table of ARCHITECTURE.md allows. The build
// enforces the same edges through per-library include roots; this test names
// the offending file and line, and also catches an edge the CMake lists
// allow by mistake.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace orvex {
namespace {

namespace fs = std::filesystem;

/// One row of the table: a layer, the repository paths it owns (folders end
/// in "/"), and the layers it may include directly.
struct Layer {
  std::string name;
  std::vector<std::string> paths;
  std::vector<std::string> uses;
};

/// The layer table and what each layer may include, through the layers it
/// names and theirs.
struct LayerTable {
  std::vector<Layer> layers;
  std::map<std::string, std::set<std::string>> allowed;

  /// The layer owning `path` (the longest matching path), if any.
  [[nodiscard]] std::optional<std::string> layer_of(std::string_view path) const {
    std::optional<std::string> best;
    std::size_t best_length = 0;
    for (const Layer &layer : layers) {
      for (const std::string &owned : layer.paths) {
        const bool matches = owned.ends_with('/') ? path.starts_with(owned) : path == owned;
        if (matches && owned.size() > best_length) {
          best = layer.name;
          best_length = owned.size();
        }
      }
    }
    return best;
  }
};

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string_view trim_cell(std::string_view cell) {
  while (!cell.empty() && (cell.front() == ' ' || cell.front() == '`')) {
    cell.remove_prefix(1);
  }
  while (!cell.empty() && (cell.back() == ' ' || cell.back() == '`')) {
    cell.remove_suffix(1);
  }
  return cell;
}

std::vector<std::string> split_list(std::string_view cell) {
  std::vector<std::string> items;
  while (!cell.empty()) {
    const std::size_t comma = cell.find(',');
    const std::string_view item = trim_cell(cell.substr(0, comma));
    if (!item.empty() && item != "—") {
      items.emplace_back(item);
    }
    if (comma == std::string_view::npos) {
      break;
    }
    cell.remove_prefix(comma + 1);
  }
  return items;
}

/// Reads the table that follows the line "<!-- layer table -->": rows of
/// "| layer | paths | may include |", header and rule lines skipped. Fails the
/// test and returns what it has when a row names an unknown layer.
LayerTable parse_layer_table(std::string_view markdown) {
  LayerTable table;
  const std::size_t marker = markdown.find("<!-- layer table -->");
  if (marker == std::string_view::npos) {
    ADD_FAILURE() << "ARCHITECTURE.md has no \"<!-- layer table -->\" marker";
    return table;
  }
  std::istringstream lines{std::string(markdown.substr(marker))};
  std::string line;
  std::getline(lines, line);
  bool in_table = false;
  while (std::getline(lines, line)) {
    if (!line.starts_with("|")) {
      if (in_table) {
        break;
      }
      continue;
    }
    in_table = true;
    std::vector<std::string_view> cells;
    std::string_view rest = std::string_view(line).substr(1);
    while (!rest.empty()) {
      const std::size_t bar = rest.find('|');
      cells.push_back(rest.substr(0, bar));
      if (bar == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(bar + 1);
    }
    if (cells.size() < 3 || trim_cell(cells[0]) == "layer" ||
        cells[0].find("---") != std::string_view::npos) {
      continue;
    }
    table.layers.push_back(
        Layer{std::string(trim_cell(cells[0])), split_list(cells[1]), split_list(cells[2])});
  }
  std::map<std::string, const Layer *> by_name;
  for (const Layer &layer : table.layers) {
    by_name[layer.name] = &layer;
  }
  for (const Layer &layer : table.layers) {
    std::set<std::string> &reachable = table.allowed[layer.name];
    std::vector<std::string> pending = {layer.name};
    while (!pending.empty()) {
      const std::string name = pending.back();
      pending.pop_back();
      if (!reachable.insert(name).second) {
        continue;
      }
      const auto found = by_name.find(name);
      if (found == by_name.end()) {
        ADD_FAILURE() << "layer " << layer.name << " names the unknown layer " << name;
        continue;
      }
      for (const std::string &used : found->second->uses) {
        pending.push_back(used);
      }
    }
  }
  return table;
}

/// The quoted includes of a source text with their 1-based lines.
std::vector<std::pair<std::size_t, std::string>> quoted_includes(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string>> includes;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      line.remove_prefix(1);
    }
    constexpr std::string_view kDirective = "#include \"";
    if (!line.starts_with(kDirective)) {
      continue;
    }
    line.remove_prefix(kDirective.size());
    includes.emplace_back(line_number, std::string(line.substr(0, line.find('"'))));
  }
  return includes;
}

/// The violations of `table` by the file `path` with text `text`: an
/// include of a layer its own layer may not reach, an include that is not
/// rooted at the repository, or a file that no layer owns.
std::vector<std::string> check_file(const LayerTable &table, const std::string &path,
                                    std::string_view text, const fs::path &source_dir) {
  std::vector<std::string> problems;
  const std::optional<std::string> from = table.layer_of(path);
  if (!from) {
    problems.push_back(path + ": no layer owns this file; add it to the layer table");
    return problems;
  }
  for (const auto &[line, target] : quoted_includes(text)) {
    const std::string where = path + ":" + std::to_string(line) + ": ";
    // The version header is written by the build from the project version.
    const bool generated = target == "orvex-base/version.hpp";
    if (!generated && !source_dir.empty() && !fs::exists(source_dir / target)) {
      problems.push_back(where + "\"" + target + "\" is not rooted at the repository");
      continue;
    }
    const std::optional<std::string> to = table.layer_of(target);
    if (!to) {
      problems.push_back(where + "\"" + target + "\" is in no layer");
    } else if (!table.allowed.at(*from).contains(*to)) {
      problems.push_back(where + *from + " may not include " + *to + " (\"" + target + "\")");
    }
  }
  return problems;
}

/// The rows whose folder lies inside another row's folder and whose layer
/// is not below that one: a folder may hold a lower layer (the inner layer
/// is one the outer may include and that cannot include it back), never a
/// higher one.
std::vector<std::string> nesting_problems(const LayerTable &table) {
  std::vector<std::string> problems;
  for (const Layer &outer : table.layers) {
    for (const std::string &outer_path : outer.paths) {
      for (const Layer &inner : table.layers) {
        for (const std::string &inner_path : inner.paths) {
          if (!outer_path.ends_with('/') || inner_path.size() <= outer_path.size() ||
              !inner_path.starts_with(outer_path)) {
            continue;
          }
          const bool below = inner.name != outer.name &&
                             table.allowed.at(outer.name).contains(inner.name) &&
                             !table.allowed.at(inner.name).contains(outer.name);
          if (!below) {
            problems.push_back(inner_path + " holds the layer " + inner.name +
                               ", which is not below " + outer.name + " (" + outer_path + ")");
          }
        }
      }
    }
  }
  return problems;
}

const fs::path kSourceDir = ORVEX_SOURCE_DIR;

// The folders of our own code; tests, benchmarks and fuzz targets may use
// any layer.
constexpr std::string_view kCodeFolders[] = {"orvex-base", "orvex-parser", "orvex-formatter",
                                             "marlet",     "quillon",      "src"};

TEST(LayeringTest, EveryIncludeOfTheSourceTreeFollowsTheLayerTable) {
  const LayerTable table = parse_layer_table(read_text(kSourceDir / "ARCHITECTURE.md"));
  ASSERT_FALSE(table.layers.empty());
  std::vector<std::string> problems = nesting_problems(table);
  std::size_t files = 0;
  for (const std::string_view folder : kCodeFolders) {
    const fs::path root = kSourceDir / folder;
    if (!fs::exists(root)) {
      continue;
    }
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) {
        continue;
      }
      ++files;
      const std::string path = fs::relative(entry.path(), kSourceDir).generic_string();
      for (std::string &problem : check_file(table, path, read_text(entry.path()), kSourceDir)) {
        problems.push_back(std::move(problem));
      }
    }
  }
  EXPECT_GT(files, 0U);
  std::string report;
  for (const std::string &problem : problems) {
    report += problem + "\n";
  }
  EXPECT_TRUE(problems.empty()) << report;
}

TEST(LayeringTest, TheCheckReportsUpwardSidewaysUnrootedAndUnownedIncludes) {
  const LayerTable table = parse_layer_table(R"(
<!-- layer table -->
| layer | paths | may include |
|---|---|---|
| base | `orvex-base/` | — |
| parser | `orvex-parser/` | base |
| text | `src/text/` | base |
| cli | `src/cli/` | base |
| engine | `src/store/engine/` | base |
| store | `src/store/` | engine, parser |
| commands | `src/commands/`, `src/main.cpp` | cli, parser, text, store |
)");
  // file, include, expected problem ("" when allowed)
  struct Case {
    std::string file;
    std::string include;
    std::string problem;
  };
  const Case cases[] = {
      {"src/commands/format.cpp", "orvex-base/error.hpp", ""},
      {"src/main.cpp", "src/cli/run.hpp", ""},
      {"orvex-parser/lexer.cpp", "src/cli/run.hpp",
       "orvex-parser/lexer.cpp:1: parser may not include cli (\"src/cli/run.hpp\")"},
      {"src/text/buffer.cpp", "orvex-parser/lexer.hpp",
       "src/text/buffer.cpp:1: text may not include parser (\"orvex-parser/lexer.hpp\")"},
      {"src/cli/run.cpp", "src/commands/format.hpp",
       "src/cli/run.cpp:1: cli may not include commands (\"src/commands/format.hpp\")"},
      {"src/cli/run.cpp", "lexer.hpp", "src/cli/run.cpp:1: \"lexer.hpp\" is in no layer"},
      {"src/lsp/server.cpp", "orvex-base/error.hpp",
       "src/lsp/server.cpp: no layer owns this file; add it to the layer table"},
      // A folder inside another layer's folder belongs to its own row.
      {"src/store/tables.cpp", "src/store/engine/memo.hpp", ""},
      {"src/store/engine/memo.cpp", "src/store/tables.hpp",
       "src/store/engine/memo.cpp:1: engine may not include store (\"src/store/tables.hpp\")"},
      {"src/store/engine/memo.cpp", "orvex-parser/lexer.hpp",
       "src/store/engine/memo.cpp:1: engine may not include parser (\"orvex-parser/lexer.hpp\")"},
  };
  for (const Case &test_case : cases) {
    const std::string text = "#include \"" + test_case.include + "\"\n";
    const std::vector<std::string> problems = check_file(table, test_case.file, text, {});
    if (test_case.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << test_case.file << " -> " << test_case.include;
    } else {
      EXPECT_EQ(problems, std::vector<std::string>{test_case.problem})
          << test_case.file << " -> " << test_case.include;
    }
  }
  // Allowed edges are transitive: commands reaches base through cli.
  EXPECT_TRUE(table.allowed.at("commands").contains("base"));
  EXPECT_FALSE(table.allowed.at("text").contains("parser"));
  EXPECT_TRUE(nesting_problems(table).empty());
}

TEST(LayeringTest, AFolderMayHoldALowerLayerButNeverAHigherOne) {
  const LayerTable table = parse_layer_table(R"(
<!-- layer table -->
| layer | paths | may include |
|---|---|---|
| base | `orvex-base/` | — |
| store | `src/store/` | base |
| rules | `src/store/rules/` | store |
| cache | `src/cache/` | base |
| peer | `src/cache/peer/` | base |
)");
  EXPECT_EQ(nesting_problems(table),
            (std::vector<std::string>{
                "src/store/rules/ holds the layer rules, which is not below store (src/store/)",
                "src/cache/peer/ holds the layer peer, which is not below cache (src/cache/)"}));
}

} // namespace
} // namespace orvex
