#include "src/project/package_graph.hpp"

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/utf8.hpp"
#include "src/project/description.hpp"
#include "src/project/package_root.hpp"

namespace orvex::project {

namespace {

namespace fs = std::filesystem;

// Whether a file name has one of the R source extensions. The extension is
// the text after the last `.`, when that dot is not the first character.
bool has_r_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view extension = name.substr(dot + 1);
  return extension.size() == 1 &&
         std::string_view("RrSsqQ").find(extension[0]) != std::string_view::npos;
}

// The NAMESPACE text of `root`. Only a regular file is opened (a FIFO would
// block), and only up to a size no real NAMESPACE reaches.
std::optional<std::string> read_namespace_text(const Path &root) {
  Result<std::string> text = read_regular_file(root.join(Path("NAMESPACE")), kMaxNamespaceBytes);
  if (!text || !utf8::is_valid(*text)) {
    return std::nullopt;
  }
  return std::move(*text);
}

} // namespace

std::vector<PackageRecord> read_package_graph(std::span<const Path> source_files) {
  std::set<Path> directories;
  for (const Path &file : source_files) {
    if (std::optional<Path> parent = file.parent()) {
      directories.insert(std::move(*parent));
    }
  }
  const std::vector<Path> listed(directories.begin(), directories.end());
  std::vector<PackageRecord> records;
  for (Path &root : collect_package_roots(listed)) {
    PackageRecord record;
    record.namespace_text = read_namespace_text(root);
    if (record.namespace_text) {
      record.native_symbols = package_native_symbols(*record.namespace_text, root);
    }
    record.r_files = package_r_files(root);
    record.root = std::move(root);
    records.push_back(std::move(record));
  }
  return records;
}

SortedNames package_r_files(const Path &root) {
  SortedNames names;
  std::error_code error;
  fs::directory_iterator it(root.join(Path("R")).fs(), error);
  if (!error) {
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (error) {
        break;
      }
      const Path entry(it->path());
      const std::string_view name = entry.file_name();
      if (name.empty() || name == ".." || !has_r_extension(name)) {
        continue;
      }
      const FileKind kind = file_kind(entry, true);
      if (kind == FileKind::Missing || kind == FileKind::Directory) {
        continue;
      }
      if (utf8::is_valid(name)) {
        names.emplace(name);
      }
    }
  }
  for (std::string &entry : description::read_description_facts(root).collate) {
    names.insert(std::move(entry));
  }
  return names;
}

} // namespace orvex::project
