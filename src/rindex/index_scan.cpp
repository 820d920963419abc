/*
 * Gathers the package names that a set of R files depends on into one sorted set. For each
 * discovered file it first adds the dependencies of the enclosing package, then parses the text
 * and adds what the semantic model reports as attached or used. A cache local to the scan shares
 * each package's DESCRIPTION facts between its files. Only a discovery error ends the scan; an
 * unreadable file is passed over.
 */
#include "src/rindex/index_scan.hpp"

#include <memory>
#include <utility>

#include "orvex-base/file_io.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::rindex {

namespace {

void insert_name(project::SortedNames &names, std::string_view name) {
  // Most names repeat across files: look first, so a known name costs no
  // string.
  const auto place = names.lower_bound(name);
  if (place == names.end() || *place != name) {
    // `place` is the first name not below the new one, which is the right hint, so the set need
    // not search again.
    names.emplace_hint(place, name);
  }
}

// The packages of one parsed file: those it attaches, then those it
// reaches, in model order. The model and the tree go when this returns.
void collect_parsed_names(const cst::ParseResult &parsed, project::SortedNames &names) {
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  for (const semantic::AttachedPackage &package : model.attached_packages()) {
    insert_name(names, model.name(package.name));
  }
  for (const semantic::NameId package : model.used_packages()) {
    insert_name(names, model.name(package));
  }
}

constexpr parser::core::ParseOptions kScanParseOptions{.roxygen_markdown = false};

} // namespace

std::shared_ptr<const project::description::DescriptionFacts>
package_facts_for_file(DescriptionCache &cache, const Path &file) {
  std::optional<Path> directory = file.parent();
  if (!directory && !file.is_absolute()) {
    directory = Path(); // a relative path's last ancestor is the working directory
  }
  while (directory) {
    if (file_discovery::is_package_root(*directory)) {
      const auto cached = cache.find(*directory);
      if (cached != cache.end()) {
        return cached->second;
      }
      auto facts = std::make_shared<const project::description::DescriptionFacts>(
          file_discovery::read_description_facts(*directory));
      cache.emplace(*directory, facts);
      return facts;
    }
    // The empty path is the last stop of a relative walk. Without this exit the step below would
    // put the empty path back again and the loop would not end.
    if (directory->empty()) {
      break;
    }
    std::optional<Path> parent = directory->parent();
    if (!parent && !directory->is_absolute()) {
      parent = Path();
    }
    directory = std::move(parent);
  }
  // Empty facts in place of null let the caller loop over the dependencies without a check.
  return std::make_shared<const project::description::DescriptionFacts>();
}

void collect_file_names(std::string_view text, project::SortedNames &names) {
  collect_parsed_names(parser::core::parse(text, kScanParseOptions), names);
}

std::expected<std::vector<std::string>, file_discovery::DiscoveryError>
scan_index_inputs(std::span<const Path> inputs, const file_discovery::DiscoverySettings &settings) {
  auto discovered = file_discovery::discover_r_files(inputs, settings);
  if (!discovered) {
    return std::unexpected(std::move(discovered.error()));
  }
  project::SortedNames names;
  DescriptionCache packages;
  for (const Path &file : discovered->r_files) {
    // Done before the file is read, so the declared dependencies count even when the file itself
    // is skipped below.
    const auto facts = package_facts_for_file(packages, file);
    for (const project::description::DescriptionDependency &dependency : facts->dependencies) {
      insert_name(names, dependency.package);
    }
    Result<std::string> text = read_regular_file(file, parser::core::kMaxTextBytes);
    if (!text || !utf8::is_valid(*text)) {
      continue;
    }
    // The tree takes over the bytes read, so the text is held once.
    collect_parsed_names(
        parser::core::parse(SharedText::adopt(std::move(*text)), kScanParseOptions), names);
  }
  std::vector<std::string> ascending;
  ascending.reserve(names.size());
  // Set elements are const and could only be copied while iterating; extracting the node lets the
  // string be moved out. Taking the first each time keeps the ascending order.
  while (!names.empty()) {
    ascending.push_back(std::move(names.extract(names.begin()).value()));
  }
  return ascending;
}

} // namespace orvex::rindex
