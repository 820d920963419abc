#include "src/linter/rules/packaging/undeclared_dependency.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/project/description.hpp"

namespace orvex::linter::rules::packaging {

namespace {

constexpr std::string_view kId = "undeclared-dependency";

constexpr std::string_view kDescription =
    R"(Flag package code that reaches a package its `DESCRIPTION` never declares.

A package's dependencies are installed with it only when its `DESCRIPTION` declares them: code that reaches an undeclared package works where that package happens to be installed and fails everywhere else, and `R CMD check` reports the use. The rule looks at every depth of the code, function bodies included, for `pkg::name` and `pkg:::name`, and for the package argument of `library()`, `require()`, `requireNamespace()` and `loadNamespace()` when it is written as a name or a string.

A package counts as declared when it is listed in any of `Depends`, `Imports`, `Suggests`, `LinkingTo` or `Enhances`. The package's own name is exempt, and so are the base-priority packages that ship with R, `base`, `compiler`, `datasets`, `graphics`, `grDevices`, `grid`, `parallel`, `splines`, `stats`, `tcltk`, `tools` and `utils`, except `methods` and `stats4`, which a package must declare. A loading call whose package is a variable (`character.only = TRUE`, an argument such as `pkg`, or any name given to `requireNamespace()` or `loadNamespace()`, which evaluate their argument) is passed over. Only files directly in the package's `R/` directory are checked; tests, vignettes and files below `inst/` are not.

There is no autofix: the repair is a line in `DESCRIPTION`, not an edit of the code.
)";

constexpr std::array<std::string_view, 12> kBasePackages = {
    "base",     "compiler", "datasets", "graphics", "grDevices", "grid",
    "parallel", "splines",  "stats",    "tcltk",    "tools",     "utils"};

constexpr std::array<std::string_view, 5> kPackageVariableNames = {"dep_name", "pkgName", "package",
                                                                   "pkg", "pos"};

constexpr std::array<std::string_view, 4> kLoadingCalls = {"library", "require", "requireNamespace",
                                                           "loadNamespace"};

bool is_loading_call(std::string_view name) noexcept {
  return std::ranges::find(kLoadingCalls, name) != kLoadingCalls.end();
}

// A file directly in a directory named `R`: `R/utils.R`, not `R/sub/utils.R`.
bool lies_directly_in_r(const Path &path) {
  const std::optional<Path> parent = path.parent();
  return parent && parent->file_name() == "R";
}

// The facts of the file's package: the project's when the context carries
// them, else those of the enclosing package's DESCRIPTION; null outside
// every package and, without a project, for a package without a name.
const project::description::DescriptionFacts *package_facts(const RuleContext &context) {
  if (const auto *facts = context.project().description_facts; facts != nullptr) {
    return facts;
  }
  const auto *enclosing = context.project().enclosing_package;
  return enclosing != nullptr && enclosing->package ? enclosing : nullptr;
}

// `...` or `..1`, `..2`, ...: the arguments a caller passed on, not a name.
bool is_dots_name(std::string_view name) noexcept {
  if (name == "...") {
    return true;
  }
  return name.size() > 2 && name.starts_with("..") &&
         std::ranges::all_of(name.substr(2), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool is_r_base_package(std::string_view name) noexcept {
  return std::ranges::find(kBasePackages, name) != kBasePackages.end();
}

bool is_package_variable_name(std::string_view name) noexcept {
  return std::ranges::find(kPackageVariableNames, name) != kPackageVariableNames.end();
}

bool contains_name(std::span<const project::description::DescriptionDependency> dependencies,
                   std::string_view name) noexcept {
  return std::ranges::any_of(dependencies,
                             [name](const auto &dependency) { return dependency.package == name; });
}

cst::CstElement positional_argument_value(cst::CstNode call, std::size_t n) noexcept {
  const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
  if (!typed) {
    return {};
  }
  std::size_t seen = 0;
  for (const ast::Arg arg : typed->args()) {
    if (arg.name_token()) {
      continue;
    }
    if (seen == n) {
      return arg.value();
    }
    ++seen;
  }
  return {};
}

std::optional<std::pair<std::string_view, cst::CstElement>>
required_package_name(cst::CstNode call) noexcept {
  const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
  if (!typed) {
    return std::nullopt;
  }
  const std::optional<std::string_view> callee = typed->callee_name();
  if (!callee || !is_loading_call(*callee)) {
    return std::nullopt;
  }
  // With `character.only = TRUE` the package argument is a variable that
  // holds the name.
  if (matchers::is_true_constant(matchers::named_argument_value(call, "character.only"))) {
    return std::nullopt;
  }
  cst::CstElement value = matchers::named_argument_value(call, "package");
  if (!value) {
    value = positional_argument_value(call, 0);
  }
  const cst::CstToken token = value.as_token();
  if (!token) {
    return std::nullopt;
  }
  std::string_view name;
  // `library()` and `require()` take a bare name as the package's;
  // `requireNamespace()` and `loadNamespace()` evaluate their argument, so
  // a name there is a variable holding the package's name, whatever it is
  // called.
  const bool quotes_its_argument = *callee == "library" || *callee == "require";
  if (ast::Ident::cast(token)) {
    // `library(...)` in a wrapper loads what the wrapper's caller names.
    if (!quotes_its_argument || is_dots_name(token.text())) {
      return std::nullopt;
    }
    name = token.text();
  } else if (const std::optional<matchers::StringLiteral> literal =
                 matchers::string_literal_value(value)) {
    name = literal->contents;
  } else {
    return std::nullopt;
  }
  if (name.empty() || is_package_variable_name(name)) {
    return std::nullopt;
  }
  return std::pair{name, value};
}

LintDiagnostic undeclared_dependency_diagnostic(std::string_view name, cst::CstElement element,
                                                bool from_call) {
  std::string suggestion =
      from_call ? fmt::format("Add `{}` to `Imports:` in DESCRIPTION, and reach it with `{}::` "
                              "rather than attaching it from package code.",
                              name, name)
                : fmt::format("Add `{}` to `Imports:` in DESCRIPTION.", name);
  return make_diagnostic(
      kId, element.span(),
      fmt::format("package `{}` is used here but is not declared in DESCRIPTION", name),
      suggestion);
}

namespace {

constexpr std::array kKinds{cst::CstKind::BINARY_EXPR, cst::CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"In `R/` of a package whose `DESCRIPTION` declares only `Imports: rlang`:",
      "summarize <- function(data) {\n  dplyr::group_by(data, id)\n}\n"}});
constexpr auto kExampleFiles = std::to_array<ExampleFile>(
    {{"DESCRIPTION", "Package: mypkg\nVersion: 0.1.0\nImports: rlang\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
    .example_files = kExampleFiles,
};

/// Reports, in a file directly in `R/` of a package, the package of each
/// `pkg::name` and `pkg:::name` access and the package argument of
/// `library`, `require`, `requireNamespace` and `loadNamespace`, unless the
/// package is the package itself, one R ships that needs no declaration, or
/// one of its DESCRIPTION dependencies. The DESCRIPTION is that of the
/// project context, else the nearest package root on disk. No fix.
class UndeclaredDependencyRule final : public Rule {
public:
  UndeclaredDependencyRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void UndeclaredDependencyRule::check_node(cst::CstElement element, const RuleContext &context,
                                          Diagnostics &out) const {
  const cst::CstNode node = element.as_node();
  if (!node) {
    return;
  }
  // The candidate comes first: most nodes are neither a loading call nor a
  // namespace access, and only a candidate needs the path and the
  // DESCRIPTION.
  std::string_view name;
  cst::CstElement reported;
  bool from_call = false;
  if (ast::element_kind(node) == cst::CstKind::CALL_EXPR) {
    const auto required = required_package_name(node);
    if (!required) {
      return;
    }
    name = required->first;
    reported = required->second;
    from_call = true;
  } else {
    const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
    if (!binary) {
      return;
    }
    const std::optional<ast::NamespaceAccess> access = binary->namespace_access();
    if (!access) {
      return;
    }
    name = access->package;
    reported = access->package_token;
  }
  if (name.empty() || is_r_base_package(name) || !lies_directly_in_r(context.path())) {
    return;
  }
  const project::description::DescriptionFacts *facts = package_facts(context);
  if (facts == nullptr || !facts->package || *facts->package == name ||
      contains_name(facts->dependencies, name)) {
    return;
  }
  out.push_back(undeclared_dependency_diagnostic(name, reported, from_call));
}

std::unique_ptr<Rule> make_undeclared_dependency_rule() {
  return std::make_unique<UndeclaredDependencyRule>();
}

} // namespace orvex::linter::rules::packaging
