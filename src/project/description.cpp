#include "src/project/description.hpp"

#include <array>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/dcf/deps.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::project::description {

namespace {

constexpr std::array<DependencyField, 5> kDependencyFields = {
    DependencyField::Depends, DependencyField::Imports, DependencyField::Suggests,
    DependencyField::LinkingTo, DependencyField::Enhances};

// The first field named exactly `name` in any record, in text order. The
// tree's own lookup answers with the last one; a DESCRIPTION that repeats a
// field is read by its first occurrence here.
std::optional<dcf::DcfField> first_field(cst::CstNode root, std::string_view name) {
  for (const dcf::DcfRecord record : dcf::dcf_records(root)) {
    for (const dcf::DcfField field : record.fields()) {
      if (field.name() == name) {
        return field;
      }
    }
  }
  return std::nullopt;
}

// The first constraint that sets a lower bound (`>=` or `>`), or none.
const dcf::deps::VersionConstraint *lower_bound(const dcf::deps::Dependency &entry) {
  for (const dcf::deps::VersionConstraint &constraint : entry.constraints) {
    if (constraint.op == dcf::deps::VersionOp::GreaterOrEqual ||
        constraint.op == dcf::deps::VersionOp::Greater) {
      return &constraint;
    }
  }
  return nullptr;
}

std::optional<VersionNumber> trimmed_version(std::string_view text) {
  return parse_version(trim(text));
}

// Splits a Collate value at runs of white space and strips the quotes
// around each file name: `'a.R' "b.R"` gives a.R and b.R.
void append_collate_files(std::string_view value, std::vector<std::string> &out) {
  std::size_t offset = 0;
  while (offset < value.size()) {
    while (offset < value.size()) {
      const std::uint32_t space = white_space_length_at(value, offset);
      if (space == 0) {
        break;
      }
      offset += space;
    }
    const std::size_t start = offset;
    while (offset < value.size() && white_space_length_at(value, offset) == 0) {
      ++offset;
    }
    std::string_view piece = value.substr(start, offset - start);
    while (!piece.empty() && (piece.front() == '\'' || piece.front() == '"')) {
      piece.remove_prefix(1);
    }
    while (!piece.empty() && (piece.back() == '\'' || piece.back() == '"')) {
      piece.remove_suffix(1);
    }
    if (!piece.empty()) {
      out.emplace_back(piece);
    }
  }
}

} // namespace

std::string_view dependency_field_name(DependencyField field) noexcept {
  switch (field) {
  case DependencyField::Depends:
    return "Depends";
  case DependencyField::Imports:
    return "Imports";
  case DependencyField::Suggests:
    return "Suggests";
  case DependencyField::LinkingTo:
    return "LinkingTo";
  case DependencyField::Enhances:
    return "Enhances";
  }
  return "Depends";
}

DescriptionFacts extract_description_facts(cst::CstNode root) {
  DescriptionFacts facts;

  // Only the first R entry of Depends gives the R version, even when it has
  // no lower bound and a later one has; R entries elsewhere are ignored.
  bool r_entry_seen = false;
  for (const DependencyField field : kDependencyFields) {
    const std::optional<dcf::DcfField> found = first_field(root, dependency_field_name(field));
    if (!found) {
      continue;
    }
    for (const dcf::deps::Dependency &entry : dcf::deps::dependencies(*found)) {
      const dcf::deps::VersionConstraint *bound = lower_bound(entry);
      if (entry.name.view() == "R") {
        if (field == DependencyField::Depends && !r_entry_seen) {
          if (bound != nullptr) {
            facts.minimum_r_version = trimmed_version(bound->version.view());
          }
          r_entry_seen = true;
        }
        continue;
      }
      DescriptionDependency dependency;
      dependency.package = entry.name.str();
      if (bound != nullptr) {
        dependency.minimum_version = bound->version.str();
      }
      dependency.field = field;
      facts.dependencies.push_back(std::move(dependency));
    }
  }

  // Every field whose name starts with "Collate" counts (Collate.unix,
  // Collate.windows, ...), in text order.
  for (const dcf::DcfRecord record : dcf::dcf_records(root)) {
    for (const dcf::DcfField field : record.fields()) {
      if (field.name().starts_with("Collate")) {
        append_collate_files(field.value(), facts.collate);
      }
      // roxygen2 writes `RoxygenNote` (or a `Config/roxygen2/` field) into
      // the packages whose documentation it generates.
      if (field.name() == "RoxygenNote" || field.name() == "Roxygen" ||
          field.name().starts_with("Config/roxygen2/")) {
        facts.names_roxygen2 = true;
      }
    }
  }

  if (const std::optional<dcf::DcfField> package = first_field(root, "Package")) {
    std::string value = package->value();
    if (!value.empty()) {
      facts.package = std::move(value);
    }
  }

  // An unparsable Config/roxygen2/version still shadows RoxygenNote.
  if (const std::optional<dcf::DcfField> config_version =
          first_field(root, "Config/roxygen2/version")) {
    facts.roxygen_version = trimmed_version(config_version->value());
  } else if (const std::optional<dcf::DcfField> note = first_field(root, "RoxygenNote")) {
    facts.roxygen_version = trimmed_version(note->value());
  }

  if (const std::optional<dcf::DcfField> options = first_field(root, "Roxygen")) {
    facts.roxygen_options = options->value();
  }
  return facts;
}

DescriptionFacts description_facts_from_text(std::string_view text) {
  const cst::ParseResult parsed = dcf::parser::parse(text);
  // Throws "the DCF parser always roots the tree at ROOT" for any other root.
  const cst::CstNode root = dcf::dcf_document(parsed);
  return extract_description_facts(root);
}

} // namespace orvex::project::description
