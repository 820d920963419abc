#include "src/project/promise_seeds.hpp"

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"

namespace orvex::project::promises {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;
using semantic::BindingId;
using semantic::BindingKind;
using semantic::ScopeId;
using semantic::ScopeKind;
using semantic::SemanticModel;

// One function assigned in the file scope, while its seed is worked out.
struct Definition {
  std::string key;
  CstNode function;
  CstElement body;
  FunctionPromiseSeed seed;
  std::set<std::string> read;
  /// False when the model has no scope for the function: its seed is then
  /// its parameters alone.
  bool has_scope = false;
};

// Where the walk up from a parameter read ends.
enum class Outcome : std::uint8_t { Forced, Forwarded, Uncertain };

bool is_deferring(CstKind kind) noexcept {
  return kind == CstKind::BLOCK_EXPR || kind == CstKind::IF_EXPR || kind == CstKind::FOR_EXPR ||
         kind == CstKind::WHILE_EXPR || kind == CstKind::REPEAT_EXPR ||
         kind == CstKind::FUNCTION_EXPR;
}

// `a && b` and `a || b` may never evaluate their right side.
bool is_short_circuit(CstNode node) noexcept {
  for (const CstElement child : node.children()) {
    const CstKind kind = ast::element_kind(child);
    if (child.is_token() && (kind == CstKind::OR2 || kind == CstKind::AND2)) {
      return true;
    }
  }
  return false;
}

// The forward made by `arg` when it is an argument of a call with a name;
// none when its parent is no call's argument list or the callee has no
// name (`obj$f(x)`, `f()(x)`).
std::optional<PromiseForward> forward_through(CstNode arg, std::string_view param) {
  const CstNode list = arg.parent();
  if (!list || ast::element_kind(list) != CstKind::ARG_LIST) {
    return std::nullopt;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(list.parent());
  if (!call || call->arg_list() != list) {
    return std::nullopt;
  }
  const std::optional<std::string_view> callee = call->callee_name();
  if (!callee) {
    return std::nullopt;
  }
  PromiseForward forward;
  forward.param = std::string(param);
  forward.callee = std::string(*callee);
  std::optional<std::uint32_t> position;
  std::uint32_t index = 0;
  for (const ast::Arg each : call->args()) {
    if (each.node() == arg) {
      position = index;
    }
    const std::optional<std::string_view> name = each.name();
    forward.arg_names.push_back(name ? std::optional<std::string>(*name) : std::nullopt);
    ++index;
  }
  if (!position) {
    return std::nullopt;
  }
  forward.position = *position;
  return forward;
}

// Walks from the node holding a parameter read up to the definition's
// function. The walk follows parent links in a loop, so a deep chain of
// operators costs no stack.
Outcome walk_up(CstNode node, const Definition &definition, std::string_view param,
                std::optional<PromiseForward> &forward) {
  for (; node; node = node.parent()) {
    if (node == definition.function) {
      return forward ? Outcome::Forwarded : Outcome::Forced;
    }
    const CstKind kind = ast::element_kind(node);
    if (is_deferring(kind) || (kind == CstKind::BINARY_EXPR && is_short_circuit(node))) {
      return Outcome::Uncertain;
    }
    if (kind == CstKind::ARG) {
      if (forward) {
        return Outcome::Uncertain;
      }
      forward = forward_through(node, param);
      if (!forward) {
        return Outcome::Uncertain;
      }
    }
  }
  return Outcome::Uncertain;
}

// The first binding of each exact span in a file-scope assignment or
// parameter position, and the first function scope of each span.
struct ModelIndex {
  std::unordered_map<std::uint64_t, BindingId> file_bindings;
  std::unordered_map<std::uint64_t, ScopeId> function_scopes;
  /// The ranges of `file_bindings`, each once, in the order of the first
  /// binding of each.
  std::vector<TextSpan> file_binding_ranges;

  explicit ModelIndex(const SemanticModel &model) {
    const auto scopes = model.scopes();
    for (ScopeId id = 0; id < scopes.size(); ++id) {
      if (scopes[id].kind == ScopeKind::Function) {
        function_scopes.emplace(scopes[id].range.key(), id);
      }
    }
    const auto bindings = model.bindings();
    for (BindingId id = 0; id < bindings.size(); ++id) {
      const ScopeId scope = bindings[id].scope;
      if (scope < scopes.size() && scopes[scope].kind == ScopeKind::File &&
          file_bindings.emplace(bindings[id].range.key(), id).second) {
        file_binding_ranges.push_back(bindings[id].range);
      }
    }
  }
};

// The function assigned by `node`, when it is an assignment of a function
// to a name bound in the file scope.
std::optional<Definition> definition_at(CstNode node, const ModelIndex &index) {
  const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(node);
  if (!assignment) {
    return std::nullopt;
  }
  const CstToken target = assignment->target_token();
  if (!target || !index.file_bindings.contains(target.span().key())) {
    return std::nullopt;
  }
  const std::optional<ast::FunctionExpr> function =
      ast::FunctionExpr::cast(assignment->side(true).as_node());
  if (!function) {
    return std::nullopt;
  }
  Definition definition;
  const std::optional<std::string_view> name = assignment->target_name();
  definition.key = std::string(name ? *name : target.text());
  definition.function = function->node();
  definition.body = function->body();
  for (const ast::ParamName param : function->param_names()) {
    definition.seed.params.emplace_back(param.name);
  }
  return definition;
}

} // namespace

PromiseSeeds collect_promise_seeds(cst::CstNode root, const SemanticModel &model) {
  PromiseSeeds seeds;
  const ModelIndex index(model);
  std::vector<Definition> definitions;
  // Each parameter binding of a definition's function, to that definition
  // (kNoOwner for every other binding).
  constexpr std::size_t kNoOwner = static_cast<std::size_t>(-1);
  std::vector<std::size_t> parameter_owner(model.bindings().size(), kNoOwner);

  // A definition is an assignment whose target token is at the range of a
  // file-scope binding, and that token's parent is the assignment: so the
  // assignments are found from those ranges rather than by a walk over the
  // whole tree. No two definitions share their seed's parts (each has its
  // own target and function, and each parameter binding one function), and
  // what follows joins them in sets and by count, so their order does not
  // matter.
  if (root) {
    for (const TextSpan range : index.file_binding_ranges) {
      const CstToken token = root.covering_element(range).as_token();
      const std::optional<ast::AssignmentExpr> assignment =
          token ? ast::AssignmentExpr::cast(token.parent()) : std::nullopt;
      if (!assignment || assignment->target_token() != token) {
        continue;
      }
      std::optional<Definition> definition = definition_at(assignment->node(), index);
      if (!definition) {
        continue;
      }
      const auto scope = index.function_scopes.find(definition->function.span().key());
      if (scope != index.function_scopes.end()) {
        definition->has_scope = true;
        for (const BindingId binding : model.scope_bindings(scope->second)) {
          if (model.bindings()[binding].kind == BindingKind::Parameter &&
              parameter_owner[binding] == kNoOwner) {
            parameter_owner[binding] = definitions.size();
          }
        }
      }
      definitions.push_back(std::move(*definition));
    }
  }

  const auto reads = model.reads();
  for (semantic::ReadId id = 0; id < reads.size(); ++id) {
    const semantic::NameRead &read = reads[id];
    std::optional<std::size_t> owner;
    BindingId parameter = 0;
    for (const BindingId binding : model.read_bindings(id)) {
      if (binding < parameter_owner.size() && parameter_owner[binding] != kNoOwner) {
        owner = parameter_owner[binding];
        parameter = binding;
        break;
      }
    }
    if (!owner) {
      continue;
    }
    Definition &definition = definitions[*owner];
    const std::string name(model.name(model.bindings()[parameter].name));
    definition.read.insert(name);
    if (read.non_standard || !definition.body || !definition.body.span().contains(read.range)) {
      definition.seed.uncertain.insert(name);
      continue;
    }
    const CstToken token = definition.function.covering_element(read.range).as_token();
    if (!token || !token.parent()) {
      definition.seed.uncertain.insert(name);
      continue;
    }
    std::optional<PromiseForward> forward;
    switch (walk_up(token.parent(), definition, name, forward)) {
    case Outcome::Forced:
      definition.seed.forced.insert(name);
      break;
    case Outcome::Forwarded:
      definition.seed.forwards.insert(std::move(*forward));
      break;
    case Outcome::Uncertain:
      definition.seed.uncertain.insert(name);
      break;
    }
  }

  for (Definition &definition : definitions) {
    for (const std::string &param : definition.seed.params) {
      if (definition.has_scope && !definition.read.contains(param)) {
        definition.seed.uncertain.insert(param);
        // The model records no reads of `...` (passing it on is no read of a
        // name), so the dots are never taken for unread.
        if (param != "...") {
          definition.seed.unread.insert(param);
        }
      }
    }
    // A name defined as a function twice has no one seed.
    const auto [slot, inserted] = seeds.try_emplace(definition.key, std::move(definition.seed));
    if (!inserted) {
      slot->second = FunctionPromiseSeed{};
    }
  }

  const auto bindings = model.bindings();
  const auto scopes = model.scopes();
  for (const semantic::Binding &binding : bindings) {
    const bool assigns =
        binding.kind == BindingKind::Assignment || binding.kind == BindingKind::SuperAssignment;
    if (assigns && binding.scope < scopes.size() && scopes[binding.scope].kind == ScopeKind::File) {
      seeds.try_emplace(std::string(model.name(binding.name)));
    }
  }
  return seeds;
}

} // namespace orvex::project::promises
