/*
 * Answers hover, completion and inlay hints for the dependency fields of a DESCRIPTION text. Hover
 * and completion ask the field locator what lies at a byte offset, while the hints parse the whole
 * text and walk its records and fields. Package facts come from the installed index, and
 * completion adds base R, embedded and remote names, merged so that each name is offered once.
 * Byte offsets become protocol positions only when a range is written.
 */
#include "src/lsp/description/package_features.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "orvex-parser/dcf/deps.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "src/ide/completion.hpp"
#include "src/lsp/description/field_locator.hpp"
#include "src/lsp/features/completion_items.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::lsp::description {

namespace {

using transport::Json;

// An offset past the end is held to the text's length: with a text of 10 bytes, offset 12 gives
// the position of offset 10.
protocol::Position position_of(const DescriptionText &document, std::uint64_t offset) {
  return protocol::position_at(
      document.lines, std::min<std::uint64_t>(offset, document.text.size()), document.encoding);
}

// The views borrow from the package index, the remote lists and static tables, so a candidate must
// not outlive the completion call that collects it.
struct PackageCandidate {
  std::string_view name;
  std::optional<std::string_view> version;
  std::optional<std::string_view> title;
  PackageSource source = PackageSource::Installed;
};

} // namespace

std::string_view package_source_text(PackageSource source) noexcept {
  switch (source) {
  case PackageSource::Installed:
    return "installed";
  case PackageSource::BaseR:
    return "base R";
  case PackageSource::Cran:
    return "CRAN";
  case PackageSource::Remote:
    return "remote";
  }
  // Reached only by a value outside the enumerators; a new enumerator needs its own case, or it
  // would be shown as "installed".
  return "installed";
}

std::string package_info_markdown(const rindex::PackageIndex &index) {
  std::string text = fmt::format("**`{}`** {}", index.package.view(), index.version.view());
  if (index.title) {
    text += "\n\n";
    text += index.title->view();
  }
  return text;
}

std::optional<protocol::Hover> hover(const DescriptionText &document, std::uint32_t offset,
                                     const rindex::InstalledIndex &index) {
  const std::optional<DescriptionFieldContext> context = field_at_offset(document.text, offset);
  // A place inside a dependency field but not on an entry has a context too, so the entry flag is
  // tested as well before the span is read as a name.
  if (!context || !context->in_entry) {
    return std::nullopt;
  }
  const std::string_view name = document.text.substr(context->start, context->end - context->start);
  // In a dependency field "R" states the version of the language, not a package, so it is left out
  // before the index is asked.
  if (name == "R") {
    return std::nullopt;
  }
  const rindex::PackageIndex *package = rindex::lookup_package_index(index, name);
  if (package == nullptr) {
    return std::nullopt;
  }
  return protocol::Hover{
      protocol::MarkupContent{protocol::MarkupKind::Markdown, package_info_markdown(*package)},
      protocol::Range{position_of(document, context->start), position_of(document, context->end)}};
}

Json completion(const DescriptionText &document, std::uint32_t offset,
                const rindex::InstalledIndex &index, const rindex::RemoteExports *remote) {
  const std::optional<DescriptionFieldContext> context = field_at_offset(document.text, offset);
  if (!context) {
    return Json();
  }
  // The prefix is compared byte by byte, so "Dp" does not match "dplyr", and an empty prefix
  // admits every name not already declared. All sources below go through this one test, "R"
  // included.
  const auto wanted = [&](std::string_view name) {
    if (!name.starts_with(context->prefix)) {
      return false;
    }
    return std::none_of(context->declared_packages.begin(), context->declared_packages.end(),
                        [&](const SharedText &declared) { return declared.view() == name; });
  };
  std::vector<PackageCandidate> candidates;
  for (const auto &[name, package] : index.packages) {
    if (!wanted(name)) {
      continue;
    }
    PackageCandidate candidate{name, std::nullopt, std::nullopt, PackageSource::Installed};
    if (!package.version.view().empty()) {
      candidate.version = package.version.view();
    }
    // Only an index that peeking finds supplies a title. For the other packages the item's
    // description falls back to the text of the source.
    if (const rindex::PackageIndex *loaded = rindex::peek_package_index(index, name)) {
      if (loaded->title) {
        candidate.title = loaded->title->view();
      }
    }
    candidates.push_back(candidate);
  }
  // "R" is offered in Depends alone, where a version of the language may be required. It takes the
  // Installed rank, so it sorts among the installed packages.
  if (context->field_name.view() == "Depends" && wanted("R")) {
    candidates.push_back(
        PackageCandidate{"R", std::nullopt, std::nullopt, PackageSource::Installed});
  }
  for (const std::string_view name : kBasePackages) {
    if (wanted(name)) {
      candidates.push_back(
          PackageCandidate{name, std::nullopt, std::nullopt, PackageSource::BaseR});
    }
  }
  for (const std::string_view name : semantic::embedded_symbol_table().packages()) {
    if (wanted(name)) {
      candidates.push_back(PackageCandidate{name, std::nullopt, std::nullopt, PackageSource::Cran});
    }
  }
  if (remote != nullptr) {
    for (const auto &[name, names] : remote->lists()) {
      if (wanted(name)) {
        candidates.push_back(
            PackageCandidate{name, std::nullopt, std::nullopt, PackageSource::Remote});
      }
    }
  }
  // Sorting by name and then by rank puts the best source of a name first, and the unique pass
  // below keeps just that one. With "stats" both installed (0) and base R (1), the installed
  // candidate stays, with its version. Sorting by rank alone would leave equal names apart, and
  // unique removes only neighbours.
  std::sort(candidates.begin(), candidates.end(),
            [](const PackageCandidate &a, const PackageCandidate &b) {
              if (a.name != b.name) {
                return a.name < b.name;
              }
              return a.source < b.source;
            });
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const PackageCandidate &a, const PackageCandidate &b) {
                                 return a.name == b.name;
                               }),
                   candidates.end());
  // All items replace the same span, so its range is encoded once and copied into each.
  const Json range = protocol::encode(
      protocol::Range{position_of(document, context->start), position_of(document, context->end)});
  Json items = Json::array();
  items.get_ref<Json::array_t &>().reserve(candidates.size());
  for (const PackageCandidate &candidate : candidates) {
    const std::string name(candidate.name);
    Json details = Json::object();
    if (candidate.version) {
      // Clients draw the detail directly after the label, so the leading space is what separates
      // the version from the name.
      details["detail"] = fmt::format(" {}", *candidate.version);
    }
    details["description"] = candidate.title ? std::string(*candidate.title)
                                             : std::string(package_source_text(candidate.source));
    Json item = Json::object();
    item["label"] = name;
    item["labelDetails"] = std::move(details);
    item["kind"] = static_cast<std::uint32_t>(ide::CompletionKind::Module);
    // The rank digit comes first, so source outweighs name: an installed "zoo" sorts as "0zoo",
    // ahead of a CRAN "abc" at "2abc".
    item["sortText"] = fmt::format("{}{}", static_cast<unsigned>(candidate.source), name);
    item["filterText"] = name;
    item["textEdit"] = Json{{"range", range}, {"newText", name}};
    item["data"] = features::completion_data_json(
        ide::CompletionData{ide::CompletionData::Tag::Package, std::string(), name});
    items.push_back(std::move(item));
  }
  // The list is marked complete, so the client may narrow it by itself as typing goes on.
  return Json{{"isIncomplete", false}, {"items", std::move(items)}};
}

std::vector<protocol::InlayHint> inlay_hints(const DescriptionText &document, std::uint32_t start,
                                             std::uint32_t end,
                                             const rindex::InstalledIndex &index) {
  const cst::ParseResult parsed = dcf::parser::parse(document.text);
  const cst::CstNode root = dcf::dcf_document(parsed);
  std::vector<protocol::InlayHint> hints;
  for (const dcf::DcfRecord record : dcf::dcf_records(root)) {
    for (const dcf::DcfField field : record.fields()) {
      if (!dcf::deps::is_dependency_field(field.name())) {
        continue;
      }
      for (const dcf::deps::Dependency &entry : dcf::deps::dependencies(field)) {
        // Only the end of an entry is tested, since that is where the hint stands. For 10..20,
        // entries spanning 5..10 and 15..20 get a hint, and one spanning 15..21 does not.
        if (entry.name.view() == "R" || entry.range.end < start || entry.range.end > end) {
          continue;
        }
        const rindex::PackageIndex *package =
            rindex::lookup_package_index(index, entry.name.view());
        if (package == nullptr) {
          continue;
        }
        hints.push_back(protocol::InlayHint{
            position_of(document, entry.range.end), std::string(package->version.view()),
            protocol::MarkupContent{protocol::MarkupKind::Markdown,
                                    package_info_markdown(*package)},
            true});
      }
    }
  }
  return hints;
}

} // namespace orvex::lsp::description
