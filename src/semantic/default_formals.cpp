/*
 * Turns the compiled-in formals text into a hash table and answers lookups by function name from
 * it. Keys and formals are views into that text, so parsing copies no characters.
 */
#include "src/semantic/default_formals.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "src/semantic/builtin_symbols.hpp"

namespace orvex::semantic {

namespace {

struct ViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

using FormalsTable =
    std::unordered_map<std::string_view, std::vector<std::string_view>, ViewHash, std::equal_to<>>;

// One line per function: the name, then its formals, all separated by tabs;
// lines end with CR LF, and a line starting with "#" is a comment.
FormalsTable parse_formals(std::string_view text) {
  FormalsTable table;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is still parsed: `text` becomes empty and ends the loop
    // after it.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::vector<std::string_view> fields;
    // Runs at least once, so `fields` always holds the name: "f\tx\ty" gives f, x, y, and a lone
    // "f" leaves an empty formals list.
    while (true) {
      const std::size_t tab = line.find('\t');
      fields.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) {
        break;
      }
      line.remove_prefix(tab + 1);
    }
    const std::string_view name = fields.front();
    fields.erase(fields.begin());
    // `emplace` keeps the first entry when a name occurs twice.
    table.emplace(name, std::move(fields));
  }
  return table;
}

} // namespace

std::optional<std::span<const std::string_view>> default_package_formals(std::string_view name) {
  static const FormalsTable table = parse_formals(embedded_default_formals_text());
  const auto found = table.find(strip_backticks(name));
  if (found == table.end()) {
    return std::nullopt;
  }
  // The span stays valid after return because the static table is never changed once built.
  return std::span<const std::string_view>(found->second);
}

} // namespace orvex::semantic
