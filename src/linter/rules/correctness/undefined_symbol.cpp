#include "src/linter/rules/correctness/undefined_symbol.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/incremental/file_facts.hpp"
#include "src/linter/rules/correctness/binding_support.hpp"
#include "src/project/graph/external_resolution.hpp"
#include "src/semantic/builtin_symbols.hpp"
#include "src/semantic/queries.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;
using semantic::NameRead;
using semantic::ReadId;
using semantic::ScopeId;
using semantic::SemanticModel;

constexpr std::string_view kId = "undefined-symbol";

constexpr std::string_view kDescription =
    R"(Flag an identifier read that resolves to no in-scope binding and no known package export.

Such a name is an error waiting to happen: R looks it up only when the code runs, and fails with "object not found" unless something defines it by then. Most often it is a typo, a variable used before it was ever assigned, or a function of a package the file forgot to attach. A binding anywhere in the read's scope or an enclosing one counts, also one that comes after the read; reads inside data-masking arguments, formulas and quoted code are not looked at, and a file that calls `attach()` or `load()` is skipped, since names may appear that no code binds.

The rule is gated for safety: it stays silent for a whole file unless every `library()`-attached package is indexed, since an un-indexed package could export the otherwise unresolved name. A file directly under `tests/testthat` counts `testthat` as attached. In an analysed package, a package-local call argument is checked only when its matched formal is proven to evaluate the promise normally, while capture, opaque forwarding and ambiguous behaviour stay silent.
)";

constexpr std::string_view kPackageName = ".packageName";

// The scope that declares the innermost binding of `read`'s name on its
// scope chain; none when the read is free.
std::optional<ScopeId> binding_scope(const SemanticModel &model, const NameRead &read) {
  const std::span<const semantic::Scope> scopes = model.scopes();
  std::optional<ScopeId> scope = read.scope;
  // A chain visits each scope at most once; the bound guards a broken model.
  for (std::size_t steps = 0; scope && *scope < scopes.size() && steps <= scopes.size(); ++steps) {
    if (!model.bindings_named(*scope, read.name).empty()) {
      return scope;
    }
    scope = scopes[*scope].parent;
  }
  return std::nullopt;
}

bool is_bound(const SemanticModel &model, const NameRead &read) {
  return semantic::name_bound_in_scope_chain(model, read.scope, read.name);
}

bool is_kind(CstElement element, CstKind kind) noexcept {
  return element && ast::element_kind(element) == kind;
}

// Decides, for a read in an analysed package, whether the calls it stands
// in may leave it unevaluated. Each ancestor's verdict is remembered, so the
// reads of one file cost a walk over each ancestor once, however deep their
// operator chains are.
class ArgumentWalk {
public:
  ArgumentWalk(const RuleContext &context, const project::graph::PackagePromises &promises)
      : context_(context), model_(context.semantic()), promises_(promises),
        in_r_directory_(in_package_r_directory(context)) {}

  // True when the read at `range` is to be reported.
  bool reports(TextSpan range) {
    const CstElement covering = context_.root().covering_element(range);
    if (!covering.is_token()) {
      return true;
    }
    std::vector<std::uint32_t> path;
    bool silent = false;
    for (CstNode at = covering.parent(); at; at = at.parent()) {
      if (const auto known = verdicts_.find(at.id().value()); known != verdicts_.end()) {
        silent = known->second;
        break;
      }
      path.push_back(at.id().value());
      if (step(at) == Step::Silent) {
        silent = true;
        break;
      }
    }
    for (const std::uint32_t node : path) {
      verdicts_.emplace(node, silent);
    }
    return !silent;
  }

private:
  enum class Step : std::uint8_t { Continue, Silent };

  // One ancestor of the read: an argument of a package function's call
  // whose formal may not be evaluated silences the read.
  Step step(CstNode node) {
    if (!is_kind(node, CstKind::ARG)) {
      return Step::Continue;
    }
    const CstNode list = node.parent();
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(list ? list.parent() : CstNode());
    if (!call) {
      return Step::Continue;
    }
    const std::optional<std::string_view> callee = call->callee_name();
    if (!callee) {
      return Step::Continue;
    }
    const auto function = promises_.find(semantic::strip_backticks(*callee));
    if (function == promises_.end()) {
      return Step::Continue;
    }
    // A callee bound in the file is a local function, unless it is the
    // package's own top-level definition in one of its `R/` files.
    if (const CstToken token = call->callee_name_token()) {
      if (const NameRead *read = read_at(token.span());
          read != nullptr && is_bound(model_, *read)) {
        const std::optional<ScopeId> scope = binding_scope(model_, *read);
        const bool file_scope = scope && *scope < model_.scopes().size() &&
                                model_.scopes()[*scope].kind == semantic::ScopeKind::File;
        if (!(in_r_directory_ && file_scope)) {
          return Step::Silent;
        }
      }
    }
    std::vector<std::optional<std::string_view>> names;
    std::optional<std::size_t> position;
    for (const ast::Arg arg : call->args()) {
      if (arg.node() == node) {
        position = names.size();
      }
      names.push_back(arg.name());
    }
    if (!position) {
      return Step::Silent;
    }
    const std::vector<std::string_view> formals(function->second.params.begin(),
                                                function->second.params.end());
    const std::optional<std::string> formal =
        semantic::match_call_argument(names, formals, *position);
    // Absorbed by `...` or matched ambiguously: where it goes is opaque.
    if (!formal || !function->second.evaluates(*formal)) {
      return Step::Silent;
    }
    return Step::Continue;
  }

  const NameRead *read_at(TextSpan range) {
    if (!reads_by_range_) {
      reads_by_range_.emplace();
      const std::span<const NameRead> reads = model_.reads();
      for (ReadId id = 0; id < reads.size(); ++id) {
        reads_by_range_->emplace(reads[id].range.key(), id);
      }
    }
    const auto found = reads_by_range_->find(range.key());
    return found == reads_by_range_->end() ? nullptr : &model_.reads()[found->second];
  }

  const RuleContext &context_;
  const SemanticModel &model_;
  const project::graph::PackagePromises &promises_;
  bool in_r_directory_;
  // Node id to whether the walk from it up to the root ends silent.
  std::unordered_map<std::uint32_t, bool> verdicts_;
  std::optional<std::unordered_map<std::uint64_t, ReadId>> reads_by_range_;
};

LintDiagnostic finding(const SemanticModel &model, const NameRead &read) {
  return make_diagnostic(kId, read.range,
                         "no in-scope binding or attached package exports `" +
                             std::string(model.name(read.name)) + "`");
}

// The project has resolved the file's free names against its visible
// definitions and the search path (and left the set empty when a gate
// fails); only the argument walk remains.
void check_with_resolution(const RuleContext &context,
                           const project::graph::ExternalResolution &resolution, Diagnostics &out) {
  const SemanticModel &model = context.semantic();
  if (resolution.unresolved.empty()) {
    return;
  }
  const bool in_r_directory = in_package_r_directory(context);
  static const project::graph::PackagePromises kNoPromises;
  std::optional<ArgumentWalk> walk;
  for (const NameRead &read : model.reads()) {
    const std::string_view name = model.name(read.name);
    if (read.non_standard || is_bound(model, read) || (name == kPackageName && in_r_directory) ||
        !resolution.unresolved.contains(name)) {
      continue;
    }
    if (!walk) {
      walk.emplace(context, resolution.promises ? *resolution.promises : kNoPromises);
    }
    if (walk->reports(read.range)) {
      out.push_back(finding(model, read));
    }
  }
}

// Without the project's resolution: the file's own attachments, those the
// project adds and the test directory's, each with known exports, resolve
// what the file's bindings and the project's visible names leave open.
void check_standalone(const RuleContext &context, Diagnostics &out) {
  const SemanticModel &model = context.semantic();
  const semantic::PackageProvider &provider = context.provider();
  const project::graph::Visibility *visibility = context.project().visibility;

  std::vector<std::string_view> attached;
  for (const semantic::AttachedPackage &package : model.attached_packages()) {
    attached.push_back(model.name(package.name));
  }
  if (visibility != nullptr && visibility->attached) {
    attached.insert(attached.end(), visibility->attached->begin(), visibility->attached->end());
  }
  for (const std::string_view implied : incremental::is_testthat_path(context.path())) {
    attached.push_back(implied);
  }

  for (const std::string_view package : attached) {
    if (!provider.package_exports_known(package)) {
      return;
    }
    for (const std::string &also : provider.package_attaches(package)) {
      if (!provider.package_exports_known(also)) {
        return;
      }
    }
  }
  if (visibility != nullptr && visibility->incomplete) {
    return;
  }

  const bool in_r_directory = in_package_r_directory(context);
  for (const NameRead &read : model.reads()) {
    const std::string_view name = model.name(read.name);
    if (read.non_standard || (name == kPackageName && in_r_directory) || is_bound(model, read)) {
      continue;
    }
    if (visibility != nullptr && name_in_group(visibility->visible_names, name)) {
      continue;
    }
    const semantic::PackageMatch match = provider.resolve_symbol_package(name, attached);
    if (std::holds_alternative<semantic::PackageMatch::NotFound>(match.value)) {
      out.push_back(finding(model, read));
    }
  }
}

} // namespace

std::string_view UndefinedSymbolRule::id() const noexcept { return kId; }

std::string_view UndefinedSymbolRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> UndefinedSymbolRule::examples() const {
  return {{"`subtotal` resolves to nothing:", "total <- subtotal\n"}};
}

void UndefinedSymbolRule::check_file(const RuleContext &context, Diagnostics &out) const {
  // `attach()` and `load()` bring in names no code of the file binds.
  if (context.semantic().dynamic_environment()) {
    return;
  }
  if (const project::graph::ExternalResolution *resolution = context.project().resolution) {
    check_with_resolution(context, *resolution, out);
  } else {
    check_standalone(context, out);
  }
}

std::unique_ptr<Rule> make_undefined_symbol_rule() {
  return std::make_unique<UndefinedSymbolRule>();
}

} // namespace orvex::linter::rules::correctness
