/*
 * Assembles a package's record from texts and listings its caller has already read, and tells by
 * extension whether a file name is R source.
 */
#include "src/project/package_graph.hpp"

#include <utility>

namespace orvex::project {

bool has_r_source_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view extension = name.substr(dot + 1);
  // The length test runs first, so `a.`, whose extension is empty, never reaches `extension[0]`.
  return extension.size() == 1 &&
         std::string_view("RrSsqQ").find(extension[0]) != std::string_view::npos;
}

PackageRecord package_record(Path root, std::optional<std::string> namespace_text,
                             const SortedNames &r_directory_files,
                             const description::DescriptionFacts &description,
                             const SortedNames &registered_routines,
                             const SortedNames &internal_data) {
  PackageRecord record;
  record.internal_data = internal_data;
  // The symbols must be taken from the text before the move below hands its contents to the
  // record.
  if (namespace_text) {
    record.native_symbols = package_native_symbols(*namespace_text, registered_routines);
  }
  record.namespace_text = std::move(namespace_text);
  record.r_files = r_directory_files;
  for (const std::string &entry : description.collate) {
    record.r_files.insert(entry);
  }
  record.root = std::move(root);
  return record;
}

} // namespace orvex::project
