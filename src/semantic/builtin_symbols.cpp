#include "src/semantic/builtin_symbols.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <string>

#include "orvex-base/white_space.hpp"

namespace orvex::semantic {

namespace {

/// Calls `visit` with each line of `text`, trimmed of white space at both
/// ends, skipping empty ones. Lines end at LF; the CR of a CR LF is white
/// space and goes with the trim, and a last line without LF counts.
template <typename Visit> void for_each_trimmed_line(std::string_view text, Visit &&visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty()) {
      visit(line);
    }
  }
}

/// An upper bound on the lines of `text`, to reserve for.
std::size_t line_bound(std::string_view text) noexcept {
  return static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
}

} // namespace

// ---------------------------------------------------------------------------
// NameViewSet

std::size_t NameViewSet::slot_of(std::string_view name) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = std::hash<std::string_view>()(name) & mask;
  for (;;) {
    const std::uint32_t entry = slots_[slot];
    if (entry == 0 || items_[entry - 1] == name) {
      return slot;
    }
    slot = (slot + 1) & mask;
  }
}

void NameViewSet::rehash(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  const std::size_t mask = slot_count - 1;
  for (std::size_t position = 0; position < items_.size(); ++position) {
    std::size_t slot = std::hash<std::string_view>()(items_[position]) & mask;
    while (slots_[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    slots_[slot] = static_cast<std::uint32_t>(position + 1);
  }
}

void NameViewSet::reserve(std::size_t count) {
  // At most half full: with linear probing a lookup then takes about 1.5
  // probes when the name is present and 2.5 when it is not.
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, 2 * count));
  items_.reserve(count);
  if (wanted > slots_.size()) {
    rehash(wanted);
  }
}

std::uint32_t NameViewSet::insert(std::string_view name) {
  if (2 * (items_.size() + 1) > slots_.size()) {
    rehash(std::max<std::size_t>(16, 2 * slots_.size()));
  }
  const std::size_t slot = slot_of(name);
  if (slots_[slot] != 0) {
    return slots_[slot] - 1;
  }
  items_.push_back(name);
  slots_[slot] = static_cast<std::uint32_t>(items_.size());
  return slots_[slot] - 1;
}

std::optional<std::uint32_t> NameViewSet::find(std::string_view name) const noexcept {
  if (slots_.empty()) {
    return std::nullopt;
  }
  const std::uint32_t entry = slots_[slot_of(name)];
  if (entry == 0) {
    return std::nullopt;
  }
  return entry - 1;
}

// ---------------------------------------------------------------------------
// PackageExportTable

std::optional<std::span<const std::string_view>>
PackageExportTable::exports_of(std::string_view package) const noexcept {
  const std::optional<std::uint32_t> position = package_index_.find(package);
  if (!position) {
    return std::nullopt;
  }
  return std::span<const std::string_view>(names_).subspan(
      bounds_[*position], bounds_[*position + 1] - bounds_[*position]);
}

bool PackageExportTable::exports(std::string_view package, std::string_view name) const noexcept {
  const std::optional<std::span<const std::string_view>> names = exports_of(package);
  return names && std::ranges::binary_search(*names, name);
}

// One pass over the lines records, for every name line, the position of its
// package; a counting sort by package then groups the names, keeping their
// order, so that a package whose headers repeat gets all its names in one
// slice. The generated list has each package once with its names already
// sorted, so the grouping and the sort are skipped and the build is the one
// pass plus a check: about 41,000 lines in a few milliseconds.
PackageExportTable PackageExportTable::parse(std::string_view text, SharedText owner) {
  PackageExportTable table;
  table.text_ = std::move(owner);

  std::vector<std::uint32_t> packages_of_names;
  std::vector<std::string_view> names;
  const std::size_t bound = line_bound(text);
  packages_of_names.reserve(bound);
  names.reserve(bound);
  std::optional<std::uint32_t> current;
  for_each_trimmed_line(text, [&](std::string_view line) {
    if (line.front() == '#') {
      return;
    }
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      current = table.package_index_.insert(line.substr(1, line.size() - 2));
      return;
    }
    if (current) {
      packages_of_names.push_back(*current);
      names.push_back(line);
    }
  });

  const std::size_t package_count = table.package_index_.size();
  std::vector<std::uint32_t> starts(package_count + 1, 0);
  for (const std::uint32_t package : packages_of_names) {
    ++starts[package + 1];
  }
  for (std::size_t package = 0; package < package_count; ++package) {
    starts[package + 1] += starts[package];
  }
  if (std::ranges::is_sorted(packages_of_names)) {
    table.names_ = std::move(names);
  } else {
    table.names_.resize(names.size());
    std::vector<std::uint32_t> cursors(starts.begin(), starts.end() - 1);
    for (std::size_t index = 0; index < names.size(); ++index) {
      table.names_[cursors[packages_of_names[index]]++] = names[index];
    }
  }

  // Sort each package's slice and drop repeats, moving the slices down over
  // the gaps the repeats leave.
  table.bounds_.assign(package_count + 1, 0);
  std::size_t kept = 0;
  for (std::size_t package = 0; package < package_count; ++package) {
    const auto first = table.names_.begin() + starts[package];
    const auto last = table.names_.begin() + starts[package + 1];
    if (!std::is_sorted(first, last)) {
      std::sort(first, last);
    }
    const auto unique_end = std::unique(first, last);
    table.bounds_[package] = static_cast<std::uint32_t>(kept);
    if (table.names_.begin() + static_cast<std::ptrdiff_t>(kept) != first) {
      std::move(first, unique_end, table.names_.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    kept += static_cast<std::size_t>(unique_end - first);
  }
  table.bounds_[package_count] = static_cast<std::uint32_t>(kept);
  table.names_.resize(kept);
  table.names_.shrink_to_fit();
  return table;
}

PackageExportTable parse_package_export_table(std::string_view text) {
  SharedText owner(text);
  const std::string_view copy = owner.view();
  return PackageExportTable::parse(copy, std::move(owner));
}

PackageExportTable load_embedded_symbol_table() {
  return PackageExportTable::parse(embedded_package_export_text(), SharedText());
}

const PackageExportTable &embedded_symbol_table() {
  static const PackageExportTable table = load_embedded_symbol_table();
  return table;
}

std::optional<std::span<const std::string_view>>
embedded_package_exports(std::string_view package) {
  return embedded_symbol_table().exports_of(package);
}

bool package_exports_name(const PackageExportTable &table, std::string_view package,
                          std::string_view name) noexcept {
  return table.exports(package, strip_backticks(name));
}

// ---------------------------------------------------------------------------
// DefaultPackageExports

std::span<const std::string_view>
DefaultExportMap::packages_of(std::string_view name) const noexcept {
  const std::optional<std::uint32_t> position = keys_.find(name);
  if (!position) {
    return {};
  }
  return std::span<const std::string_view>(packages_).subspan(
      starts_[*position], starts_[*position + 1] - starts_[*position]);
}

// Like the export table: one pass records which list each line came from,
// and a counting sort by name groups the packages of a name in list order.
DefaultPackageExports DefaultExportMap::build(std::span<const DefaultPackageText> lists,
                                              SharedText owner) {
  DefaultPackageExports exports;
  exports.text = std::move(owner);
  DefaultExportMap &map = exports.by_name;

  std::size_t bound = 0;
  for (const DefaultPackageText &list : lists) {
    bound += line_bound(list.text);
  }
  map.keys_.reserve(bound);
  std::vector<std::uint32_t> names_of_lines;
  std::vector<std::uint32_t> lists_of_lines;
  names_of_lines.reserve(bound);
  lists_of_lines.reserve(bound);
  for (std::uint32_t list = 0; list < lists.size(); ++list) {
    for_each_trimmed_line(lists[list].text, [&](std::string_view line) {
      names_of_lines.push_back(map.keys_.insert(line));
      lists_of_lines.push_back(list);
    });
  }

  const std::size_t name_count = map.keys_.size();
  map.starts_.assign(name_count + 1, 0);
  for (const std::uint32_t name : names_of_lines) {
    ++map.starts_[name + 1];
  }
  for (std::size_t name = 0; name < name_count; ++name) {
    map.starts_[name + 1] += map.starts_[name];
  }
  map.packages_.resize(names_of_lines.size());
  std::vector<std::uint32_t> cursors(map.starts_.begin(), map.starts_.end() - 1);
  for (std::size_t line = 0; line < names_of_lines.size(); ++line) {
    map.packages_[cursors[names_of_lines[line]]++] = lists[lists_of_lines[line]].package;
  }

  // The set of names is the map's keys, in the same order.
  exports.names.reserve(name_count);
  for (const std::string_view name : map.keys_.items()) {
    exports.names.insert(name);
  }
  return exports;
}

DefaultPackageExports parse_default_package_exports(std::span<const DefaultPackageText> lists) {
  // One copy holds every package name and text; the lists are rebuilt as
  // views into it.
  std::string bytes;
  for (const DefaultPackageText &list : lists) {
    bytes.append(list.package);
    bytes.append(list.text);
  }
  SharedText owner = SharedText::adopt(std::move(bytes));
  std::vector<DefaultPackageText> copies;
  copies.reserve(lists.size());
  std::size_t offset = 0;
  const std::string_view all = owner.view();
  for (const DefaultPackageText &list : lists) {
    const std::string_view package = all.substr(offset, list.package.size());
    offset += list.package.size();
    const std::string_view text = all.substr(offset, list.text.size());
    offset += list.text.size();
    copies.push_back({package, text});
  }
  return DefaultExportMap::build(copies, std::move(owner));
}

DefaultPackageExports build_default_package_exports() {
  return DefaultExportMap::build(embedded_default_package_texts(), SharedText());
}

const DefaultPackageExports &default_package_exports() {
  static const DefaultPackageExports exports = build_default_package_exports();
  return exports;
}

PackageMatch builtin_exports_lookup(const DefaultExportMap &by_name, std::string_view name) {
  const std::span<const std::string_view> packages = by_name.packages_of(strip_backticks(name));
  if (packages.empty()) {
    return {PackageMatch::NotFound{}};
  }
  if (packages.size() == 1) {
    return {PackageMatch::Unique{std::string(packages.front())}};
  }
  return {PackageMatch::Ambiguous{std::vector<std::string>(packages.begin(), packages.end())}};
}

} // namespace orvex::semantic
