#include "src/rindex/index_scan.hpp"

#include <memory>
#include <utility>

#include "orvex-base/file_io.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/project/scope.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::rindex {

namespace {

void insert_name(project::SortedNames &names, std::string_view name) {
  // Most names repeat across files: look first, so a known name costs no
  // string.
  const auto place = names.lower_bound(name);
  if (place == names.end() || *place != name) {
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
  project::scope::DescriptionCache packages;
  for (const Path &file : discovered->r_files) {
    const auto facts = project::scope::package_facts_for_file(packages, file);
    for (const project::description::DescriptionDependency &dependency : facts->dependencies) {
      insert_name(names, dependency.package);
    }
    Result<std::string> text = read_file(file);
    if (!text || !utf8::is_valid(*text)) {
      continue;
    }
    // The tree takes over the bytes read, so the text is held once.
    collect_parsed_names(
        parser::core::parse(SharedText::adopt(std::move(*text)), kScanParseOptions), names);
  }
  std::vector<std::string> ascending;
  ascending.reserve(names.size());
  while (!names.empty()) {
    ascending.push_back(std::move(names.extract(names.begin()).value()));
  }
  return ascending;
}

} // namespace orvex::rindex
