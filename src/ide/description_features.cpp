/*
 * Answers hover, completion and inlay hints for the dependency fields of a DESCRIPTION text,
 * keeping no state between calls. Hover and completion both ask `description_field_at` for the
 * context at the offset, and its span serves as the name to look up or the range to replace.
 * Completion gathers candidates from several sources, sorts them so that the best source of each
 * name comes first, drops the rest and only then builds the items. Hints parse the whole text and
 * walk its records, fields and entries, and share their Markdown with the hover.
 */
#include "src/ide/description_features.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "orvex-parser/dcf/deps.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "src/ide/description_fields.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::ide {

namespace {

// The texts are views into the index, the built-in tables and the remote lists, so a candidate
// must not outlive the call that gathers it; the final items copy them into strings.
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
  // Reached only by a value outside the enumerators, since each named source returns above.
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

std::optional<HoverHelp> description_hover(std::string_view text, std::uint32_t offset,
                                           const rindex::InstalledIndex &index) {
  const std::optional<DescriptionFieldContext> context = description_field_at(text, offset);
  // A context without an entry is enough for completion, which can offer names at an empty place,
  // but hover needs a name to look up.
  if (!context || !context->in_entry) {
    return std::nullopt;
  }
  const std::string_view name = text.substr(context->start, context->end - context->start);
  // "R" in a dependency field states a requirement on R itself, not on a package, so the index is
  // not asked.
  if (name == "R") {
    return std::nullopt;
  }
  const rindex::PackageIndex *package = rindex::lookup_package_index(index, name);
  if (package == nullptr) {
    return std::nullopt;
  }
  return HoverHelp{package_info_markdown(*package), cst::TextSpan{context->start, context->end}};
}

std::optional<DescriptionCompletion> description_completion(std::string_view text,
                                                            std::uint32_t offset,
                                                            const rindex::InstalledIndex &index,
                                                            const rindex::RemoteExports *remote) {
  const std::optional<DescriptionFieldContext> context = description_field_at(text, offset);
  if (!context) {
    return std::nullopt;
  }
  // The prefix test is by bytes and so case-sensitive, and an empty prefix fits every name. Each
  // source below passes through this filter, so a declared package cannot slip in from another
  // list.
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
    // `peek_package_index` is used here where hover and hints use the full lookup: listing many
    // packages must not load each one's index. A package not loaded yet simply has no title and
    // falls back to its source text.
    if (const rindex::PackageIndex *loaded = rindex::peek_package_index(index, name)) {
      if (loaded->title) {
        candidate.title = loaded->title->view();
      }
    }
    candidates.push_back(candidate);
  }
  // Only `Depends` offers "R". Its source is `Installed`, so it gets rank 0 and the sort text
  // "0R", with no version detail.
  if (context->field_name.view() == "Depends" && wanted("R")) {
    candidates.push_back(
        PackageCandidate{"R", std::nullopt, std::nullopt, PackageSource::Installed});
  }
  // A name may already have been added from the index. Duplicates are let through here and in the
  // loops below, and removed after the sort.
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
  // Ordering by name and then by rank puts duplicates side by side with the best source first. If
  // "stats" comes from the index (0) and from the base list (1), the installed one leads.
  std::sort(candidates.begin(), candidates.end(),
            [](const PackageCandidate &a, const PackageCandidate &b) {
              if (a.name != b.name) {
                return a.name < b.name;
              }
              return a.source < b.source;
            });
  // `unique` keeps the first of each run of equal names, so the installed candidate survives with
  // its version and title. It compares neighbours only and therefore depends on the sort above.
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const PackageCandidate &a, const PackageCandidate &b) {
                                 return a.name == b.name;
                               }),
                   candidates.end());
  DescriptionCompletion answer;
  answer.replace = cst::TextSpan{context->start, context->end};
  answer.items.reserve(candidates.size());
  for (const PackageCandidate &candidate : candidates) {
    DescriptionCompletionItem item;
    item.label = std::string(candidate.name);
    if (candidate.version) {
      item.detail = fmt::format(" {}", *candidate.version);
    }
    item.description = candidate.title ? std::string(*candidate.title)
                                       : std::string(package_source_text(candidate.source));
    // The items stay in label order, but a client that orders by this text sees installed packages
    // first: "0zoo" comes before "1stats". The ranks are single digits, so comparing the texts as
    // bytes keeps the groups apart.
    item.sort_text = fmt::format("{}{}", static_cast<unsigned>(candidate.source), item.label);
    // The middle field stays empty because a `Package` tag is resolved by its name alone.
    item.data = CompletionData{CompletionData::Tag::Package, std::string(), item.label};
    answer.items.push_back(std::move(item));
  }
  return answer;
}

std::vector<DescriptionInlayHint> description_inlay_hints(std::string_view text,
                                                          std::uint32_t start, std::uint32_t end,
                                                          const rindex::InstalledIndex &index) {
  const cst::ParseResult parsed = dcf::parser::parse(text);
  const cst::CstNode root = dcf::dcf_document(parsed);
  std::vector<DescriptionInlayHint> hints;
  for (const dcf::DcfRecord record : dcf::dcf_records(root)) {
    for (const dcf::DcfField field : record.fields()) {
      // Other fields hold free text or values whose words could look like package names.
      if (!dcf::deps::is_dependency_field(field.name())) {
        continue;
      }
      for (const dcf::deps::Dependency &entry : dcf::deps::dependencies(field)) {
        // Only the end of an entry counts. For a range of 10 to 20, an entry spanning 5 to 12 gets
        // its hint at 12, while one spanning 15 to 25 gets none.
        if (entry.name.view() == "R" || entry.range.end < start || entry.range.end > end) {
          continue;
        }
        // The full lookup may load the package's index, which the title in the tooltip needs; it
        // runs only for entries that passed the range test.
        const rindex::PackageIndex *package =
            rindex::lookup_package_index(index, entry.name.view());
        if (package == nullptr) {
          continue;
        }
        hints.push_back(DescriptionInlayHint{entry.range.end, std::string(package->version.view()),
                                             package_info_markdown(*package)});
      }
    }
  }
  return hints;
}

} // namespace orvex::ide
