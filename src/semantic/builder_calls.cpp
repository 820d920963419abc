// The calls the model builder treats by their function: package loading,
// native routines, `data`, the `assign` family, `on.exit`, `NextMethod`,
// modelling calls with arguments evaluated in their data, and the names that
// strings and roxygen `\Sexpr{}` macros read.
#include "src/semantic/semantic_builder.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/builtin_symbols.hpp"
#include "src/semantic/interpolation.hpp"
#include "src/semantic/package_names.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::semantic {

using ast::element_kind;
using builder_detail::call_function_name;
using builder_detail::is_never_read;
using builder_detail::is_token_of;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

namespace {

// The first argument of a call as a name: its first significant token, an
// identifier as written or a plainly quoted string without its quotes (for
// a named first argument, that is its name).
struct FirstArgument {
  std::string_view name;
  cst::TextSpan range;
  bool is_string = false;
};

std::optional<FirstArgument> first_argument_name(CstNode call) noexcept {
  const CstNode args = ast::arg_list_of(call);
  if (!args) {
    return std::nullopt;
  }
  for (CstElement arg : args.children()) {
    if (!arg.is_node() || element_kind(arg) != CstKind::ARG) {
      continue;
    }
    for (CstElement part : arg.as_node().children()) {
      if (is_trivia(part)) {
        continue;
      }
      if (is_token_of(part, CstKind::IDENT)) {
        return FirstArgument{part.as_token().text(), part.span(), false};
      }
      if (is_token_of(part, CstKind::STRING) && ast::is_plainly_quoted_string(part.as_token())) {
        return FirstArgument{ast::identifier_text(part.as_token()), part.span(), true};
      }
      return std::nullopt;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The formals of the attach calls, for finding `character.only` as R would.
constexpr std::string_view kLibraryFormals[] = {
    "package",        "help",    "pos",     "lib.loc", "character.only", "logical.return",
    "warn.conflicts", "quietly", "verbose", "mask.ok", "exclude",        "include.only",
    "attach.required"};
constexpr std::string_view kRequireFormals[] = {"package", "lib.loc", "quietly", "warn.conflicts",
                                                "character.only"};

// True when an attach call passes `character.only` with any value but a
// literal `FALSE`: then its first argument is a variable holding the name,
// which is not known here.
bool names_package_by_value(CstNode call, std::string_view function) {
  const std::span<const std::string_view> formals =
      function == "library" ? std::span<const std::string_view>(kLibraryFormals)
                            : std::span<const std::string_view>(kRequireFormals);
  std::vector<std::optional<std::string_view>> names;
  std::vector<CstElement> values;
  for (const ast::Arg arg : ast::args_of(call)) {
    names.push_back(arg.name());
    values.push_back(arg.value());
  }
  const auto matched = match_call_arguments(names, formals);
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (matched[i] == "character.only") {
      const CstElement value = values[i];
      const bool literal_false =
          value && value.is_token() &&
          (value.as_token().text() == "FALSE" || value.as_token().text() == "F");
      return !literal_false;
    }
  }
  return false;
}

bool is_native_call(std::string_view name) noexcept {
  return name == ".C" || name == ".Call" || name == ".Fortran" || name == ".External" ||
         name == ".External2";
}

// The functions that find an object by the text of its name, with the
// argument that holds the name: `do.call("f", args)` calls `f`,
// `match.fun("f")` returns it, `get0("x")` and `exists("x")` look `x` up.
// `get` is read with the template strings, which it shares a shape with.
struct LookupFunction {
  std::string_view function;
  std::string_view argument;
};
constexpr std::array<LookupFunction, 5> kLookupFunctions{{{"do.call", "what"},
                                                          {"match.fun", "FUN"},
                                                          {"get0", "x"},
                                                          {"exists", "x"},
                                                          {"getFunction", "name"}}};

// The string literal that names the looked-up object: the argument of the
// function's own name, else the first unnamed one. None when that argument
// is no plain string.
std::optional<CstToken> lookup_name_token(CstNode call, std::string_view argument) {
  std::optional<ast::Arg> target;
  std::optional<ast::Arg> first_unnamed;
  for (const ast::Arg arg : ast::args_of(call)) {
    const std::optional<std::string_view> name = arg.name();
    if (name && *name == argument) {
      target = arg;
      break;
    }
    if (!name && !first_unnamed) {
      first_unnamed = arg;
    }
  }
  if (!target) {
    target = first_unnamed;
  }
  const CstElement value = target ? target->value() : CstElement();
  if (!value || !value.is_token() || element_kind(value) != CstKind::STRING) {
    return std::nullopt;
  }
  return value.as_token();
}

// The R code of each `\Sexpr{...}` in one roxygen line, with its options
// (`\Sexpr[stage=build]{...}`) skipped. Braces inside the code nest; code
// left open at the end of the line is dropped.
std::vector<std::string_view> sexpr_codes(std::string_view line) {
  constexpr std::string_view kMacro = "\\Sexpr";
  std::vector<std::string_view> codes;
  std::size_t at = line.find(kMacro);
  while (at != std::string_view::npos) {
    std::size_t i = at + kMacro.size();
    if (i < line.size() && line[i] == '[') {
      const std::size_t close = line.find(']', i);
      i = close == std::string_view::npos ? line.size() : close + 1;
    }
    if (i < line.size() && line[i] == '{') {
      std::size_t depth = 0;
      for (std::size_t j = i; j < line.size(); ++j) {
        if (line[j] == '{') {
          ++depth;
        } else if (line[j] == '}' && --depth == 0) {
          codes.push_back(line.substr(i + 1, j - i - 1));
          i = j;
          break;
        }
      }
    }
    at = line.find(kMacro, i);
  }
  return codes;
}

// The names written after `::` or `:::` in `code`: `\Sexpr{pkg:::helper()}`
// calls the package's own `helper` by its qualified name.
std::vector<std::string_view> qualified_names_in(std::string_view code) {
  std::vector<std::string_view> names;
  for (std::size_t at = code.find("::"); at != std::string_view::npos; at = code.find("::", at)) {
    std::size_t start = at + 2;
    if (start < code.size() && code[start] == ':') {
      ++start;
    }
    std::size_t end = start;
    while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) != 0 ||
                                 code[end] == '.' || code[end] == '_')) {
      ++end;
    }
    if (end > start) {
      names.push_back(code.substr(start, end - start));
    }
    at = end > at + 2 ? end : at + 2;
  }
  return names;
}

// The R code of each `@eval`, `@evalRd` and `@evalNamespace` tag of one
// roxygen block: the tag's text, up to the next tag, without the `#'`
// markers. roxygen2 runs it when it builds the documentation.
std::vector<std::string> eval_tag_codes(std::string_view block) {
  std::vector<std::string> codes;
  bool open = false;
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    const std::size_t marker = line.find("#'");
    if (marker == std::string_view::npos) {
      open = false;
      continue;
    }
    line.remove_prefix(marker + 2);
    const std::size_t first = line.find_first_not_of(" \t");
    line.remove_prefix(first == std::string_view::npos ? line.size() : first);
    if (line.starts_with('@')) {
      open = false;
      for (const std::string_view tag : {"@evalNamespace", "@evalRd", "@eval"}) {
        if (line.starts_with(tag) &&
            (line.size() == tag.size() || line[tag.size()] == ' ' || line[tag.size()] == '\t')) {
          codes.emplace_back(line.substr(tag.size()));
          open = true;
          break;
        }
      }
      continue;
    }
    if (open) {
      codes.back() += '\n';
      codes.back() += line;
    }
  }
  return codes;
}

} // namespace

// A call written right after `::`: its function name is qualified, and its
// other children are walked as the function asks: quoted, opaque for a
// data-masking function, with the masked arguments of a modelling call.
void SemanticBuilder::walk_qualified_call(CstNode call, ScopeId scope) {
  record_interpolated_reads(call, scope);
  const std::optional<std::string_view> name = call_function_name(call);
  const std::optional<QuotingKind> quoting = name ? quoting_call_kind(*name) : std::nullopt;
  const bool masking = name && is_data_masking_call(*name);
  const std::vector<bool> masked =
      quoting || masking || !name ? std::vector<bool>() : masked_arguments(call, *name);
  bool named = false;
  for (CstElement child : call.children()) {
    if (child.is_token()) {
      if (!named && element_kind(child) == CstKind::IDENT) {
        model_.qualified_names_.push_back(model_.names_.intern(child.as_token().text()));
        named = true;
      }
      continue;
    }
    const CstNode node = child.as_node();
    if (quoting) {
      walk_quoted(node, *quoting, scope);
    } else if (masking) {
      const Opaque opaque(*this);
      walk_expression(node, scope);
    } else if (!masked.empty() && element_kind(node) == CstKind::ARG_LIST) {
      walk_masked_arguments(node, masked, scope);
    } else {
      walk_expression(node, scope);
    }
  }
}

// The names a glue or cli call, or `get("x")`, reads from its strings.
void SemanticBuilder::record_interpolated_reads(CstNode call, ScopeId scope) {
  for (const TemplateRead &read : cli_interpolating_function(call)) {
    model_.interpolated_reads_.push_back(
        {model_.names_.intern(read.name), read.range,
         read.callee ? std::optional<NameId>(model_.names_.intern(*read.callee)) : std::nullopt,
         read.callee_range, scope, deferred_});
  }
}

// The name a lookup function is given as a string.
void SemanticBuilder::record_lookup_read(CstNode call, ScopeId scope) {
  const std::optional<std::string_view> function = call_function_name(call);
  if (!function) {
    return;
  }
  for (const LookupFunction &lookup : kLookupFunctions) {
    if (lookup.function != *function) {
      continue;
    }
    const std::optional<CstToken> token = lookup_name_token(call, lookup.argument);
    if (!token) {
      return;
    }
    if (std::optional<std::string> name = decode_string_literal(token->text())) {
      model_.lookup_reads_.push_back(
          {model_.names_.intern(*name), token->span(), scope, deferred_});
    }
    return;
  }
}

bool may_hold_help_code(std::string_view text) noexcept {
  return text.find("\\Sexpr") != std::string_view::npos ||
         text.find("@eval") != std::string_view::npos;
}

// The names read by the code of the roxygen `\Sexpr{}` macros and of the
// `@eval` tags, which run when the help is built, after the whole file has
// been evaluated: in `#' Version \Sexpr{pkg_version()}.` the top-level
// `pkg_version` is called, wherever the file defines it, and so is
// `make_docs` in `#' @eval make_docs()`.
void SemanticBuilder::record_sexpr_reads(CstNode root) {
  // Most files hold neither: one search of the text spares the walk over
  // every element.
  if (!may_hold_help_code(root.text())) {
    return;
  }
  const auto record = [this](std::string_view code, cst::TextSpan span) {
    for (const std::string_view name : qualified_names_in(code)) {
      model_.lookup_reads_.push_back({model_.names_.intern(name), span, 0, true});
    }
    const std::optional<std::vector<std::string>> names = analyze_interpolated_code(code);
    if (!names) {
      return;
    }
    for (const std::string &name : *names) {
      model_.lookup_reads_.push_back({model_.names_.intern(name), span, 0, true});
    }
  };
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const CstKind kind = element_kind(event.element);
    if (kind != CstKind::ROXYGEN_BLOCK && kind != CstKind::COMMENT) {
      continue;
    }
    const std::string_view text = event.element.text();
    if (!text.starts_with("#'")) {
      continue;
    }
    if (text.find("\\Sexpr") != std::string_view::npos) {
      for (const std::string_view code : sexpr_codes(text)) {
        record(code, event.element.span());
      }
    }
    if (kind == CstKind::ROXYGEN_BLOCK && text.find("@eval") != std::string_view::npos) {
      for (const std::string &code : eval_tag_codes(text)) {
        record(code, event.element.span());
      }
    }
  }
}

void SemanticBuilder::walk_call(CstNode call, ScopeId scope) {
  record_interpolated_reads(call, scope);
  record_lookup_read(call, scope);
  const std::optional<std::string_view> name = call_function_name(call);
  if (!name) {
    walk_children(call, scope);
    return;
  }
  const std::string_view function = *name;
  if (function == "library" || function == "require" || function == "requireNamespace" ||
      function == "loadNamespace") {
    if (walk_package_call(call, function, scope)) {
      return;
    }
  } else if (is_native_call(function)) {
    // The routine named first is no variable.
    if (const std::optional<FirstArgument> routine = first_argument_name(call)) {
      walk_skipping(call, routine->range, scope);
      return;
    }
  } else if (function == "load" || function == "attach") {
    model_.dynamic_environment_ = true;
  } else if (function == "data") {
    bind_datasets(call, scope);
  } else if (function == "assign" || function == "delayedAssign" ||
             function == "makeActiveBinding" || function == "setGeneric") {
    bind_named_by_string(call, scope);
  } else if (makes_data_table_in_place(function)) {
    if (const std::optional<FirstArgument> table = first_argument_name(call)) {
      mark_data_table(table->name);
    }
  } else if (function == "on.exit") {
    const bool saved = deferred_;
    deferred_ = true;
    walk_children(call, scope);
    deferred_ = saved;
    return;
  } else if (function == "NextMethod") {
    read_parameters_implicitly(call, scope);
  }

  const std::optional<QuotingKind> quoting = call_quoting(function, scope);
  if (quoting || is_data_masking_call(function)) {
    const std::size_t reads_before = model_.reads_.size();
    for (CstElement child : call.children()) {
      if (!child.is_node()) {
        visit(child, scope);
      } else if (element_kind(child) != CstKind::ARG_LIST) {
        walk_expression(child.as_node(), scope);
      } else if (quoting) {
        walk_quoted(child.as_node(), *quoting, scope);
      } else {
        walk_masked(child.as_node(), reads_before, scope);
      }
    }
    return;
  }
  const std::vector<bool> masked = masked_arguments(call, function);
  if (masked.empty()) {
    walk_children(call, scope);
    return;
  }
  for (CstElement child : call.children()) {
    if (child.is_node() && element_kind(child) == CstKind::ARG_LIST) {
      walk_masked_arguments(child.as_node(), masked, scope);
    } else {
      visit(child, scope);
    }
  }
}

// `library`, `require`, `requireNamespace`, `loadNamespace`: the package
// each names is used, and the two attach calls attach it when they stand
// outside any function. The package an attach call names is no variable,
// at any depth, unless `character.only` makes its argument one; the
// namespace calls evaluate their argument, so only a string names a
// package there. True when the call has been walked.
bool SemanticBuilder::walk_package_call(CstNode call, std::string_view function, ScopeId scope) {
  const std::optional<FirstArgument> package = first_argument_name(call);
  if (!package) {
    return false;
  }
  const bool attach = function == "library" || function == "require";
  if (attach && names_package_by_value(call, function)) {
    return false;
  }
  if (!attach && !package->is_string) {
    return false;
  }
  use_package(package->name);
  if (!attach) {
    return false;
  }
  if (function_depth_ == 0 && is_valid_package_name(package->name)) {
    model_.attached_packages_.push_back({model_.names_.intern(package->name), package->range});
  }
  walk_skipping(call, package->range, scope);
  return true;
}

void SemanticBuilder::walk_skipping(CstNode call, cst::TextSpan range, ScopeId scope) {
  const std::optional<cst::TextSpan> saved = skip_range_;
  skip_range_ = range;
  walk_children(call, scope);
  skip_range_ = saved;
}

// `data(iris)`: each bare name is a dataset bound where the call stands
// (and, walked on as an argument, a read that never reaches itself).
void SemanticBuilder::bind_datasets(CstNode call, ScopeId scope) {
  for (const ast::Arg arg : ast::args_of(call)) {
    if (arg.name_token()) {
      continue;
    }
    const CstElement value = arg.value();
    if (!is_token_of(value, CstKind::IDENT) || is_never_read(value.as_token().text())) {
      continue;
    }
    add_binding(scope, value.as_token().text(), BindingKind::SuperAssignment, value.span(),
                enclosing_loop_, value.span());
  }
}

// `assign("cache", new.env())`, `delayedAssign("x", f())` and
// `makeActiveBinding("now", function() Sys.time(), env)` bind the name
// their first argument spells, where the call stands (in the environment
// it names, which is that one in the common case); so does
// `setGeneric("area", function(shape) standardGeneric("area"))`, which
// makes the generic function `area`. Recorded like `<<-`,
// a binding that need not be read where it is made.
void SemanticBuilder::bind_named_by_string(CstNode call, ScopeId scope) {
  const std::optional<FirstArgument> target = first_argument_name(call);
  if (quote_depth_ != 0 || !target || !target->is_string || target->name.empty()) {
    return;
  }
  add_binding(scope, target->name, BindingKind::SuperAssignment, target->range, enclosing_loop_,
              call.span());
}

// `NextMethod()` passes the current function's parameters on: each is read
// when the next method runs.
void SemanticBuilder::read_parameters_implicitly(CstNode call, ScopeId scope) {
  if (scope >= scope_params_.size()) {
    return;
  }
  const auto [first, last] = scope_params_[scope];
  for (BindingId id = first; id < last; ++id) {
    const Binding &param = model_.bindings_[id];
    push_read(model_.names_.text(param.name), call.span(), scope, false, true);
  }
}

namespace {

// True when `value` is a formula: `y ~ x` or `~ x`.
bool is_formula(CstElement value) {
  if (!value || !value.is_node()) {
    return false;
  }
  const CstKind kind = element_kind(value);
  if (kind != CstKind::BINARY_EXPR && kind != CstKind::UNARY_EXPR) {
    return false;
  }
  for (const CstElement part : value.as_node().children()) {
    if (is_token_of(part, CstKind::TILDE)) {
      return true;
    }
  }
  return false;
}

// The formals of `evalq`, whose `expr` R takes as code.
constexpr std::string_view kEvalqFormals[] = {"expr", "envir", "enclos"};

// The arguments of `rm` that R evaluates; every other one names an object
// (`rm(x, envir = e)`), since `rm` reads its dots as code.
bool evaluated_by_rm(std::optional<std::string_view> name) noexcept {
  return name == "list" || name == "envir" || name == "pos" || name == "inherits";
}

} // namespace

// The arguments R does not evaluate as values where the call stands, one
// flag per argument; empty when every argument is an ordinary one:
// - the objects `rm` and `remove` name (`rm(.Random.seed, envir = e)`);
// - the code `evalq` evaluates elsewhere (`evalq(zz + 1, e)`);
// - both operands of `::` and `:::` called as functions
//   (`` `::`(utils, "head") ``), which are names;
// - the arguments of a call with a formula and `data = ` other than those
//   two, which the formula methods evaluate in the data
//   (`plot(y ~ x, data = d, col = ch)`, `aggregate(y ~ g, data = d, FUN = mean)`);
// - of a modelling call, those filling `weights`, `subset` or `offset` (or
//   named like a prefix of them) once some argument fills `data` with a
//   value.
std::vector<bool> SemanticBuilder::masked_arguments(CstNode call, std::string_view function) {
  if (!ast::arg_list_of(call)) {
    return {};
  }
  const std::string_view plain = strip_backticks(function);
  if (plain == "rm" || plain == "remove" || plain == "::" || plain == ":::") {
    std::vector<bool> flags;
    for (const ast::Arg arg : ast::args_of(call)) {
      flags.push_back(plain.front() == ':' || !evaluated_by_rm(arg.name()));
    }
    return flags;
  }
  if (plain == "evalq") {
    std::vector<std::optional<std::string_view>> names;
    for (const ast::Arg arg : ast::args_of(call)) {
      names.push_back(arg.name());
    }
    const auto matched = match_call_arguments(names, kEvalqFormals);
    std::vector<bool> flags(names.size(), false);
    for (std::size_t i = 0; i < flags.size() && i < matched.size(); ++i) {
      flags[i] = matched[i] == "expr";
    }
    return flags;
  }
  const std::optional<std::span<const std::string_view>> formals =
      modelling_function_formals(function);
  if (!formals) {
    return formula_call_extras(call);
  }
  std::vector<std::optional<std::string_view>> names;
  std::vector<CstElement> values;
  for (const ast::Arg arg : ast::args_of(call)) {
    names.push_back(arg.name());
    values.push_back(arg.value());
  }
  const auto matched = match_call_arguments(names, *formals);
  const std::size_t n = std::min(names.size(), matched.size());
  bool has_data = false;
  for (std::size_t i = 0; i < n; ++i) {
    has_data = has_data || (matched[i] == kMaskingDataFormal && values[i]);
  }
  if (!has_data) {
    return {};
  }
  std::vector<bool> flags(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (matched[i]) {
      flags[i] = is_masked_modelling_formal(*matched[i]);
      continue;
    }
    const std::string_view own = names[i].value_or(std::string_view());
    flags[i] = !own.empty() && ((own.size() < 7 && (std::string_view("subset").starts_with(own) ||
                                                    std::string_view("weights").starts_with(own) ||
                                                    std::string_view("offset").starts_with(own))) ||
                                own == "weights");
  }
  return flags;
}

// In a call that passes a formula and `data = ` (not a modelling call, whose
// formals are known), every other argument: the formula methods of `plot`,
// `aggregate`, `boxplot` and their kin evaluate them in the data frame.
std::vector<bool> SemanticBuilder::formula_call_extras(CstNode call) {
  // Whether the argument is the data, and whether it is the formula.
  const auto roles = [](const ast::Arg &arg) {
    const std::optional<std::string_view> name = arg.name();
    const CstElement value = arg.value();
    const bool is_data = name == kMaskingDataFormal && value;
    const bool is_model = (!name || name == "formula") && is_formula(value);
    return std::pair(is_data, is_model);
  };
  // Most calls pass no formula with data: one pass settles that before any
  // flag is made.
  bool formula = false;
  bool data = false;
  for (const ast::Arg arg : ast::args_of(call)) {
    const auto [is_data, is_model] = roles(arg);
    formula = formula || is_model;
    data = data || is_data;
  }
  if (!formula || !data) {
    return {};
  }
  std::vector<bool> flags;
  for (const ast::Arg arg : ast::args_of(call)) {
    const auto [is_data, is_model] = roles(arg);
    flags.push_back(!is_data && !is_model);
  }
  return flags;
}

void SemanticBuilder::walk_masked_arguments(CstNode args, const std::vector<bool> &masked,
                                            ScopeId scope) {
  std::size_t index = 0;
  for (CstElement child : args.children()) {
    if (!child.is_node() || element_kind(child) != CstKind::ARG) {
      visit(child, scope);
      continue;
    }
    if (index < masked.size() && masked[index]) {
      const Opaque opaque(*this);
      walk_expression(child.as_node(), scope);
    } else {
      walk_expression(child.as_node(), scope);
    }
    ++index;
  }
}

} // namespace orvex::semantic
