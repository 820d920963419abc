// `unused-dependency`: an `Imports:` entry that nothing in the package
// reaches.
#include "src/linter/rule.hpp"

#include <array>
#include <fmt/format.h>
#include <set>
#include <string>

#include "orvex-parser/dcf/deps.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"
#include "src/project_graph/package_usage.hpp"

namespace orvex::linter::rules::packaging {

namespace {

// Compares the packages listed in the `Imports` field of a DESCRIPTION with the usage gathered
// over the package, and reports the entries that nothing accounts for. The constants supply the
// rule's documentation and a worked example, the metadata hands them to the base class, and the
// factory at the end creates the rule. The check keeps no state of its own: it reads the context,
// builds one local set and appends to the caller's list.
constexpr std::string_view kDescription =
    R"(Flag an `Imports:` entry that nothing in the package reaches.

Every `Imports:` entry is installed, and loaded, wherever the package is: an entry the code never uses costs its users an installation, and its own dependencies, for nothing, and makes the package break when that package does.

A package counts as reached through `pkg::name` or `pkg:::name`, a `library()`, `require()`, `requireNamespace()` or `loadNamespace()` call at any depth, an `import()`, `importFrom()`, `importClassesFrom()` or `importMethodsFrom()` directive in `NAMESPACE`, or a roxygen `@import` or `@importFrom` tag; `methods` is reached when the package defines an S4 or reference class. An entry that occurs as a plain string in the R code (as in `system.file(package = "tibble")` or a dynamic `do.call("::", ...)`) is kept, and so are `R`, the package's own name and a package also listed in `LinkingTo`, which supplies headers as well as R code.

Only `Imports` is checked: `Depends` attaches a package for the user's sake, `Suggests` and `Enhances` are optional by design, and `LinkingTo` serves compiled code.

Usage is folded over every R file of the run under the package root, so a package reached only from `tests/`, `inst/` or `data-raw/` counts as used only when those files are in the run, and the code of a vignette is never analysed: `orvex lint .` sees the tests, `orvex lint R/` does not. The rule says nothing unless the run analysed the package's whole `R/` source set and read its `NAMESPACE`, since a finding drawn from part of the package could have a maintainer delete a dependency the package needs; for the same reason it is off by default.

There is no autofix: whether the entry should go, or move to `Suggests:`, is the maintainer's call.
)";

// Of the two entries only `tibble` is reported: `R/a.R` reaches `rlang` through `rlang::abort`,
// and neither example file mentions `tibble`.
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"In a package whose only R source is `f <- function() rlang::abort(\"no\")`:",
      "Package: mypkg\nVersion: 0.1.0\nImports: rlang, tibble\n"}});
// The example needs files beside its DESCRIPTION, because the check stays silent unless the usage
// is marked complete.
constexpr auto kExampleFiles = std::to_array<ExampleFile>(
    {{"NAMESPACE", "export(f)\n"}, {"R/a.R", "f <- function() rlang::abort(\"no\")\n"}});

constexpr RuleMetadata kMetadata{
    .id = "unused-dependency",
    .category = RuleCategory::Packaging,
    .default_enabled = false,
    .description = kDescription,
    .examples = kExamples,
    .example_files = kExampleFiles,
};

class UnusedDependencyRule final : public DescriptionRule {
public:
  UnusedDependencyRule() : DescriptionRule(kMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    const project_graph::PackageUsage *usage = context.usage;
    // With incomplete usage, a name missing from it proves nothing, so the rule gives no findings
    // at all. The null test must come first, since the next test dereferences the pointer; the
    // last one guards the dereference of the package name below.
    if (usage == nullptr || !usage->analysis_complete || !context.facts.package) {
      return;
    }
    const std::string &own = *context.facts.package;
    const std::optional<dcf::DcfField> imports = dcf::find_dcf_field(context.root, "Imports");
    if (!imports) {
      return;
    }
    // Filled before the entries are judged, so the order of the fields does not matter.
    // `std::less<>` lets `contains` look up a `string_view` without building a string.
    std::set<std::string, std::less<>> linking_to;
    for (const project::description::DescriptionDependency &dependency :
         context.facts.dependencies) {
      if (dependency.field == project::description::DependencyField::LinkingTo) {
        linking_to.insert(dependency.package);
      }
    }
    // These entries come from the field itself because each carries the `name_range` on which its
    // finding is placed.
    for (const dcf::deps::Dependency &entry : dcf::deps::dependencies(*imports)) {
      const std::string_view name = entry.name.view();
      // One match is enough to keep an entry: a package that is also in `LinkingTo` stays even
      // when no R code reaches it.
      if (name == "R" || name == own || usage->reached.contains(name) ||
          usage->named_in_strings.contains(name) || linking_to.contains(name)) {
        continue;
      }
      out.push_back(make_diagnostic(
          id(), entry.name_range,
          fmt::format("`{}` is declared in `Imports:` but nothing in the package uses it", name),
          fmt::format("Remove `{}` from `Imports:`, or move it to `Suggests:` if only tests, "
                      "vignettes, or examples need it.",
                      name)));
    }
  }
};

} // namespace

// The class has internal linkage, so other files obtain the rule through this function.
std::unique_ptr<DescriptionRule> make_unused_dependency_rule() {
  return std::make_unique<UnusedDependencyRule>();
}

} // namespace orvex::linter::rules::packaging
