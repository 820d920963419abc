// `undefined-symbol`: a name read that nothing defines.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/incremental/file_facts.hpp"
#include "src/linter/rules/correctness/binding_support.hpp"
#include "src/project/description.hpp"
#include "src/project/global_declarations.hpp"
#include "src/project_graph/external_resolution.hpp"
#include "src/rindex/default_packages.hpp"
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

Such a name is an error waiting to happen: R looks it up only when the code runs, and fails with "object not found" unless something defines it by then. Most often it is a typo, a variable used before it was ever assigned, or a function of a package the file forgot to attach. A binding anywhere in the read's scope or an enclosing one counts, also one that comes after the read; reads inside data-masking arguments, formulas and quoted code are not looked at, and a file that calls `attach()` or `load()` is skipped, since names may appear that no code binds. A name the code around it defines is no finding either: `self`, `private` and `super` in the methods of an `R6Class()` call, `it()` inside testthat's `describe()`, the internal function of `.Internal()`, the routine that `.Call()`, `.External()` and their kin take first, a name that `assign()`, `delayedAssign()`, `makeActiveBinding()` or `setGeneric()` spells (by a string literal of the first three anywhere in the package, since `.onLoad()` makes package variables so), the target of rlang's delayed binding `name %<~% value` outside functions (as in `on_load({...})`), the string that a package's load-time wrapper of `assign()` takes first (a function whose name ends in `_assign`, called at a file's top level: `onload_assign("name", ...)`), and any name read in the methods of a reference class (`setRefClass(..., methods = list(...))`, `Gen$methods(...)`) or of a non-portable R6 class (`R6Class(..., portable = FALSE)`), which see the object's fields and methods by their bare names. In a package that replaces a function's environment (`environment(f) <- env`), the free names of a function stored as an element of an object (`funs$new <- function() ...`) are not reported, since such a function is given an environment that may bind them; nor are the names in the index of `E(g)[...]` and `V(g)[...]`, which sees a graph's edge and vertex attributes.

Some names are known only in part, and every name they may be counts as defined. A name `assign()` computes as `paste0("get_", pkg, "_option_", name)`, there or through a variable that the function gives only such values, may be any name read in the package that has the literal parts in order with some text for each computed one (`get_pillar_option_width`); the first part must be a literal. When the NAMESPACE registers native routines (`useDynLib(pkg, .registration = TRUE)`) and none could be read from the package's sources, the names the code gives `.Call()` and its kin as the routine are defined, and so is any name that extends the `.fixes` prefix.

The rule is gated for safety: it stays silent for a whole file unless every `library()`-attached package is indexed, since an un-indexed package could export the otherwise unresolved name. The same holds for a package the DESCRIPTION asks for at a version newer than the export list at hand. An attached package whose data sets are not known (the built-in export lists, used when the package index has no entry for it, record none) may provide any name as a data set, so then only a name that is called as a function is reported. A file directly under `tests/testthat` counts `testthat` as attached. In an analysed package, a package-local call argument is checked only when its matched formal is proven to evaluate the promise normally, while capture, opaque forwarding and ambiguous behaviour stay silent.

What R CMD check accepts is no finding either. A name declared with `utils::globalVariables()` in any file of the package (also under a version guard) is defined; a declaration whose names the text does not spell (`globalVariables(names(x))`, or rex's `register_shortcuts()`, which declares its shortcuts for the caller) may cover any name, so the package is not judged. The objects of the package's `R/sysdata.rda` are defined. Arguments that R does not evaluate where they stand are no reads: the objects `rm()` names, the code of `evalq()`, the operands of `` `::`() `` called as a function, and the arguments other than the formula and `data` of a call that passes both (`plot(y ~ x, data = d, col = g)`). A name tested with `exists("name")` is not reported, nor a function of R's Windows or macOS default packages (`shell()`, `readRegistry()`, `quartz()`) in a file that tests the platform (by `.Platform`, `Sys.info()`, `R.version`, or a helper named like `is_windows()`, `isWindows()`, `on_windows()`, `is_macos()` or `is_osx()`).
)";

constexpr std::string_view kPackageName = ".packageName";

constexpr std::string_view kSuggestion =
    "Define it, import it from its package, or declare it with `utils::globalVariables()`.";

// The functions of R's default packages on Windows or macOS alone, which
// code calls only where it has tested the platform
// (`if (.Platform$OS.type == "windows") shell("dir")`); sorted.
constexpr std::string_view kOtherPlatformFunctions[] = {
    "DLL.version",
    "Filters",
    "Sys.junction",
    "arrangeWindows",
    "askYesNoWinDialog",
    "bringToTop",
    "choose.dir",
    "choose.files",
    "getClipboardFormats",
    "getIdentification",
    "getWinProgressBar",
    "getWindowTitle",
    "getWindowsHandle",
    "getWindowsHandles",
    "loadRconsole",
    "msgWindow",
    "quartz",
    "quartz.options",
    "quartz.save",
    "quartzFont",
    "quartzFonts",
    "readClipboard",
    "readRegistry",
    "setStatusBar",
    "setWinProgressBar",
    "setWindowTitle",
    "shell",
    "shell.exec",
    "shortPathName",
    "win.graph",
    "win.metafile",
    "win.print",
    "win.version",
    "winDialog",
    "winDialogString",
    "winMenuAdd",
    "winMenuAddItem",
    "winMenuDel",
    "winMenuDelItem",
    "winMenuItems",
    "winMenuNames",
    "winProgressBar",
    "windows",
    "windows.options",
    "windowsFont",
    "windowsFonts",
    "writeClipboard",
};

bool is_other_platform_function(std::string_view name) noexcept {
  return std::binary_search(std::begin(kOtherPlatformFunctions), std::end(kOtherPlatformFunctions),
                            semantic::strip_backticks(name));
}

// Whether `text` holds `probe` anywhere. The searcher skips by the probe's
// length, where a search by its first byte stops at every `i` or `R` of
// a file of R code.
bool holds(std::string_view text, std::string_view probe) {
  return std::search(text.begin(), text.end(),
                     std::boyer_moore_horspool_searcher(probe.begin(), probe.end())) != text.end();
}

// Whether the file asks which platform it runs on.
bool tests_platform(std::string_view text) {
  // Besides R's own answers, the helpers packages commonly write around
  // them (`is_windows()`, `isWindows()`, `on_windows()`, `is_macos()`).
  for (const std::string_view probe :
       {".Platform", "Sys.info", "R.version", "R.Version", "is_windows", "isWindows", "on_windows",
        "is_macos", "is_osx"}) {
    if (holds(text, probe)) {
      return true;
    }
  }
  return false;
}

// What the file itself says about names it may read without a definition:
// the names `exists("name")` tests (code reads such a name only once it
// knows it is there), whether it tests the platform, and the names it
// declares with `globalVariables()`. The two searches of the file's text
// are made on the first name that needs them: most files leave no name
// for them to answer.
class FileGuards {
public:
  explicit FileGuards(const RuleContext &context)
      : root_(context.root()),
        collected_(context.project().file_globals == nullptr
                       ? std::optional(project::globals::collect_global_declarations(root_))
                       : std::nullopt),
        globals(collected_ ? *collected_ : *context.project().file_globals) {}

  // True when the file defines or guards `name` in one of these ways.
  [[nodiscard]] bool covers(std::string_view name) {
    const std::string_view plain = semantic::strip_backticks(name);
    if (globals.names.contains(plain) || tested_names().contains(plain)) {
      return true;
    }
    return is_other_platform_function(plain) && platform_tested();
  }

private:
  CstNode root_;
  std::optional<std::set<std::string, std::less<>>> tested_names_;
  std::optional<bool> platform_tested_;
  // The declarations the database keeps for the file's tree, else those
  // collected here.
  std::optional<project::globals::GlobalDeclarations> collected_;

public:
  const project::globals::GlobalDeclarations &globals;

private:
  const std::set<std::string, std::less<>> &tested_names() {
    if (!tested_names_) {
      tested_names_ = collect_tested_names();
    }
    return *tested_names_;
  }

  bool platform_tested() {
    if (!platform_tested_) {
      platform_tested_ = tests_platform(root_.text());
    }
    return *platform_tested_;
  }

  std::set<std::string, std::less<>> collect_tested_names() const {
    std::set<std::string, std::less<>> names;
    if (!holds(root_.text(), "exists")) {
      return names;
    }
    // Every call of the tree, in any order: the names go into a set. The
    // node array holds them all, so no walk over the tokens is needed.
    const cst::SyntaxTree &tree = *root_.tree();
    for (std::uint32_t id = 0; id < tree.node_count(); ++id) {
      const CstNode node = tree.node(cst::NodeId(id));
      if (ast::element_kind(node) != CstKind::CALL_EXPR) {
        continue;
      }
      const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node);
      if (!call || call->callee_name() != "exists") {
        continue;
      }
      for (const ast::Arg arg : call->args()) {
        const CstElement value = arg.value();
        if ((!arg.name() || arg.name() == "x") && value && value.is_token() &&
            ast::element_kind(value) == CstKind::STRING &&
            ast::is_plainly_quoted_string(value.as_token())) {
          names.emplace(ast::identifier_text(value.as_token()));
        }
        break;
      }
    }
    return names;
  }
};

// True when the read whose covering element is `covering` names the
// function of a call (`f(x)`): a data set, being no function, never answers
// it.
bool is_called(CstElement covering) {
  if (!covering || !covering.is_token()) {
    return false;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(covering.as_token().parent());
  return call && call->callee_name_token() == covering.as_token();
}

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

// The name spelt the other way, without its backquotes or with them, when
// the file has that spelling at all.
std::optional<semantic::NameId> other_spelling(const SemanticModel &model, semantic::NameId id) {
  const std::string_view name = model.name(id);
  const std::string_view plain = semantic::strip_backticks(name);
  if (plain.size() != name.size()) {
    return model.find_name(plain);
  }
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.append(1, '`').append(name).append(1, '`');
  return model.find_name(quoted);
}

// A binding counts whether its name is written with backquotes or
// without: `"[.money" <- function(x, i) ...` binds "[.money", which the read
// `` `[.money`(x, 1) `` names as "`[.money`"; `` `f` <- 1 `` binds "`f`",
// which the read `f` names.
bool is_bound(const SemanticModel &model, const NameRead &read) {
  if (semantic::name_bound_in_scope_chain(model, read.scope, read.name)) {
    return true;
  }
  const std::optional<semantic::NameId> other = other_spelling(model, read.name);
  return other && semantic::name_bound_in_scope_chain(model, read.scope, *other);
}

// What the reads of one name share, worked out once per name of the file:
// a file reads most of its free names many times.
class NameAnswers {
public:
  explicit NameAnswers(const SemanticModel &model)
      : model_(model), settled_(model.names().size(), kUnknown),
        other_known_(model.names().size(), false), other_(model.names().size()) {}

  // Whether the name is answered without its scope, as `settle` tells on
  // the first ask.
  template <typename Settle> bool settled(semantic::NameId name, Settle &&settle) {
    std::uint8_t &known = settled_[name];
    if (known == kUnknown) {
      known = settle() ? kYes : kNo;
    }
    return known == kYes;
  }

  // `is_bound` for a read whose name, as it is spelt, is bound nowhere on
  // its scope chain.
  bool bound_by_other_spelling(const NameRead &read) {
    if (!other_known_[read.name]) {
      other_[read.name] = other_spelling(model_, read.name);
      other_known_[read.name] = true;
    }
    const std::optional<semantic::NameId> other = other_[read.name];
    return other && semantic::name_bound_in_scope_chain(model_, read.scope, *other);
  }

private:
  enum : std::uint8_t { kUnknown, kNo, kYes };
  const SemanticModel &model_;
  std::vector<std::uint8_t> settled_;
  std::vector<bool> other_known_;
  std::vector<std::optional<semantic::NameId>> other_;
};

bool is_kind(CstElement element, CstKind kind) noexcept {
  return element && ast::element_kind(element) == kind;
}

// The calls that take a compiled routine as their first argument. The
// routine is a native symbol object (`.Call(C_fit, x)`, bound by a
// registering `useDynLib`) or a name the call looks up in a DLL, never a
// variable of the R code that could be undefined.
bool takes_native_symbol(std::string_view callee) noexcept {
  static constexpr std::string_view kCalls[] = {
      ".C",         ".Call",    ".Call.graphics", ".External", ".External.graphics",
      ".External2", ".Fortran", ".Primitive"};
  return std::find(std::begin(kCalls), std::end(kCalls), callee) != std::end(kCalls);
}

// The call whose argument list holds `arg`, when `arg` is an `ARG`.
std::optional<ast::CallExpr> call_of_argument(CstNode arg) {
  if (!is_kind(arg, CstKind::ARG)) {
    return std::nullopt;
  }
  const CstNode list = arg.parent();
  return ast::CallExpr::cast(list ? list.parent() : CstNode());
}

// True when `token` is the routine of a native call: the value of its first
// argument, or of the argument named `.NAME` (`.Call(.NAME = C_fit, x)`).
bool is_native_routine(CstToken token) {
  const CstNode arg = token.parent();
  const std::optional<ast::CallExpr> call = call_of_argument(arg);
  if (!call) {
    return false;
  }
  const std::optional<std::string_view> callee = call->callee_name();
  if (!callee || !takes_native_symbol(*callee)) {
    return false;
  }
  const ast::Arg argument = *ast::Arg::cast(arg);
  if (argument.value() != CstElement(token)) {
    return false;
  }
  if (argument.name() == ".NAME") {
    return true;
  }
  const ast::ArgRange args = call->args();
  return args.begin() != args.end() && (*args.begin()).node() == arg && !(*args.begin()).name();
}

// True when `token` names the internal function of `.Internal(f(x))`: R
// looks `f` up in its own table of internal code, not among R objects, so
// `.Internal(bitwiseAnd(a, b))` runs though no R function `bitwiseAnd`
// exists. The arguments of `f` are ordinary reads.
bool is_internal_function_name(CstToken token) {
  const std::optional<ast::CallExpr> inner = ast::CallExpr::cast(token.parent());
  if (!inner || inner->callee_name_token() != token) {
    return false;
  }
  const std::optional<ast::CallExpr> outer = call_of_argument(inner->node().parent());
  return outer && outer->callee_name() == ".Internal";
}

// A call that defines the methods of an R6 class: R6 binds `self`,
// `private` and `super` in the enclosure of every method it makes, so in
// `R6Class("Counter", public = list(add = function() self$n <- self$n + 1))`
// `self` is the object. Nested lists (`public`, `private`, `active`) and
// functions within methods see them too.
bool is_r6_class_call(CstNode node) {
  return is_kind(node, CstKind::CALL_EXPR) && ast::CallExpr::cast(node)->callee_name() == "R6Class";
}

// A call that defines the methods of a reference class: `setRefClass` (its
// `methods` list) or a generator's `$methods(...)`. A method reads the
// object's fields and calls its other methods by their bare names, as in
// `setRefClass("Acc", fields = list(total = "numeric"),`
// `  methods = list(add = function(x) { total <<- total + x; show() }))`,
// so no name read there can be judged.
// An `R6Class(..., portable = FALSE)` call counts as one too: its methods
// see the members by their bare names (`count <<- count + n`).
bool is_reference_class_call(CstNode node) {
  if (!is_kind(node, CstKind::CALL_EXPR)) {
    return false;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node);
  const std::optional<std::string_view> name = call->callee_name();
  if (name == "setRefClass") {
    return true;
  }
  if (name == "R6Class") {
    for (const ast::Arg argument : call->args()) {
      const std::optional<std::string_view> argument_name = argument.name();
      const CstElement value = argument.value();
      if (argument_name == "portable" && value && ast::constant_kind(value) &&
          (*ast::constant_kind(value) == ast::RConstant::False ||
           *ast::constant_kind(value) == ast::RConstant::F)) {
        return true;
      }
    }
    return false;
  }
  const CstElement callee = ast::element_before_kind(node, CstKind::LPAREN);
  if (callee.is_node() && is_kind(callee.as_node(), CstKind::BINARY_EXPR)) {
    const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(callee.as_node())->parts();
    return parts && ast::element_kind(parts->op) == CstKind::DOLLAR && parts->rhs.is_token() &&
           parts->rhs.text() == "methods";
  }
  return false;
}

// True when `node` is the argument list of a testthat `describe()` call,
// whose code runs where `it()` is defined.
bool is_describe_arguments(CstNode node) {
  if (node.kind() != CstKind::ARG_LIST) {
    return false;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node.parent());
  return call && call->callee_name() == "describe";
}

// True when `node` is the index of `E(g)[...]` or `V(g)[...]`, which
// evaluates it with the graph's edge or vertex attributes in scope
// (`E(g)[weight > 2]`).
bool is_graph_sequence_index(CstNode node) {
  if (node.kind() != CstKind::ARG_LIST || !is_kind(node.parent(), CstKind::SUBSET_EXPR)) {
    return false;
  }
  for (const CstElement child : node.parent().children()) {
    if (child.is_node() && child.as_node() != node) {
      const std::optional<ast::CallExpr> object = ast::CallExpr::cast(child.as_node());
      const std::optional<std::string_view> callee = object ? object->callee_name() : std::nullopt;
      return callee == "E" || callee == "V";
    }
  }
  return false;
}

// True when `node` is a function stored as an element of an object
// (`funs$new <- function() ...`, `funs[["new"]] <- function() ...`): in a
// package that replaces functions' environments, such a function is most
// often given a new one (an object's), where its free names are bound.
bool is_stored_function(CstNode node) {
  if (node.kind() != CstKind::FUNCTION_EXPR) {
    return false;
  }
  const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(node.parent());
  if (!assignment || assignment->side(true) != CstElement(node)) {
    return false;
  }
  const CstElement target = assignment->side(false);
  if (is_kind(target, CstKind::SUBSET2_EXPR)) {
    return true;
  }
  if (is_kind(target, CstKind::BINARY_EXPR)) {
    const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(target.as_node());
    return binary && binary->op_kind() == CstKind::DOLLAR;
  }
  return false;
}

// What the nodes around a read say of it: whether it stands inside a
// function that is an argument (at any depth) of a call defining an R6
// class or a reference class, inside a `describe()` call's arguments,
// inside the index of a graph's edge or vertex sequence, or inside a
// function stored as an element of an object. Each node's answer is
// remembered, so the reads of one file cost a walk over each ancestor once,
// however deep their operator chains are.
class EnclosingContext {
public:
  explicit EnclosingContext(CstNode root) : root_(root) {}

  bool in_r6_method(CstNode node) { return (state(node) & kInR6Method) != 0; }
  bool in_reference_class_method(CstNode node) {
    return (state(node) & kInReferenceClassMethod) != 0;
  }
  bool in_describe(CstNode node) { return (state(node) & kInDescribe) != 0; }
  bool in_graph_sequence_index(CstNode node) { return (state(node) & kInGraphIndex) != 0; }
  bool in_stored_function(CstNode node) { return (state(node) & kInStoredFunction) != 0; }

private:
  enum : std::uint8_t {
    kKnown = 1,
    kUnderR6Call = 2, // the node or an ancestor is an `R6Class` call
    kInR6Method = 4,  // the node or an ancestor is a function under one
    kUnderReferenceClassCall = 8,
    kInReferenceClassMethod = 16,
    kInDescribe = 32,
    kInGraphIndex = 64,
    kInStoredFunction = 128,
  };

  std::uint8_t state(CstNode node) {
    if (states_.empty()) {
      states_.assign(root_.tree()->node_count(), 0);
    }
    path_.clear();
    std::uint8_t above = 0;
    for (CstNode at = node; at; at = at.parent()) {
      const std::uint8_t known = states_[at.id().value()];
      if ((known & kKnown) != 0) {
        above = known;
        break;
      }
      path_.push_back(at);
    }
    for (auto at = path_.rbegin(); at != path_.rend(); ++at) {
      const bool function = is_kind(*at, CstKind::FUNCTION_EXPR);
      // What holds of an ancestor holds of every node under it.
      std::uint8_t own = kKnown | (above & (kUnderR6Call | kInR6Method | kUnderReferenceClassCall |
                                            kInReferenceClassMethod | kInDescribe | kInGraphIndex |
                                            kInStoredFunction));
      if (is_r6_class_call(*at)) {
        own |= kUnderR6Call;
      }
      if (function && (above & kUnderR6Call) != 0) {
        own |= kInR6Method;
      }
      if (is_reference_class_call(*at)) {
        own |= kUnderReferenceClassCall;
      }
      if (function && (above & kUnderReferenceClassCall) != 0) {
        own |= kInReferenceClassMethod;
      }
      if (is_describe_arguments(*at)) {
        own |= kInDescribe;
      }
      if (is_graph_sequence_index(*at)) {
        own |= kInGraphIndex;
      }
      if (is_stored_function(*at)) {
        own |= kInStoredFunction;
      }
      states_[at->id().value()] = own;
      above = own;
    }
    return above;
  }

  CstNode root_;
  std::vector<std::uint8_t> states_;
  std::vector<CstNode> path_;
};

// Reads that name something other than an R variable, or one that a call
// around them defines: none of them can be undefined. `covering` is the
// element that covers the read; `environments_reassigned`, whether the
// file's package replaces functions' environments.
bool is_defined_by_context(EnclosingContext &context, CstElement covering,
                           bool environments_reassigned) {
  if (!covering || !covering.is_token()) {
    return false;
  }
  const CstToken token = covering.as_token();
  const CstNode parent = token.parent();
  if (is_native_routine(token) || is_internal_function_name(token) ||
      context.in_graph_sequence_index(parent) ||
      (environments_reassigned && context.in_stored_function(parent))) {
    return true;
  }
  const std::string_view name = token.text();
  if ((name == "self" || name == "private" || name == "super") && context.in_r6_method(parent)) {
    return true;
  }
  if (name == "it" && context.in_describe(parent)) {
    return true;
  }
  return context.in_reference_class_method(parent);
}

// The promises of a file of no package: every argument is evaluated.
const project_graph::PackagePromises &no_promises() {
  static const project_graph::PackagePromises kNone;
  return kNone;
}

class ArgumentWalk {
public:
  ArgumentWalk(const RuleContext &context, const project_graph::PackagePromises &promises)
      : context_(context), model_(context.semantic()), promises_(promises),
        in_r_directory_(in_package_r_directory(context)) {}

  // True when the read whose covering element is `covering` is to be
  // reported.
  bool reports(CstElement covering) {
    if (!covering.is_token()) {
      return true;
    }
    if (verdicts_.empty()) {
      verdicts_.assign(context_.root().tree()->node_count(), Verdict::Unknown);
    }
    path_.clear();
    bool silent = false;
    for (CstNode at = covering.parent(); at; at = at.parent()) {
      if (const Verdict known = verdicts_[at.id().value()]; known != Verdict::Unknown) {
        silent = known == Verdict::Silent;
        break;
      }
      path_.push_back(at.id().value());
      if (step(at) == Step::Silent) {
        silent = true;
        break;
      }
    }
    for (const std::uint32_t node : path_) {
      verdicts_[node] = silent ? Verdict::Silent : Verdict::Reported;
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
    const project_graph::FunctionPromises *function =
        promises_.find(semantic::strip_backticks(*callee));
    if (function == nullptr) {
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
    const std::vector<std::string_view> formals(function->params.begin(), function->params.end());
    const std::optional<std::string> formal =
        semantic::match_call_argument(names, formals, *position);
    // Absorbed by `...` or matched ambiguously: where it goes is opaque.
    if (!formal || !function->evaluates(*formal)) {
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
  const project_graph::PackagePromises &promises_;
  bool in_r_directory_;
  // By node id, whether the walk from it up to the root ends silent, once
  // a read below it has asked.
  enum class Verdict : std::uint8_t { Unknown, Silent, Reported };
  std::vector<Verdict> verdicts_;
  std::vector<std::uint32_t> path_;
  std::optional<std::unordered_map<std::uint64_t, ReadId>> reads_by_range_;
};

// The findings of the reads to report, added at once.
void report(const SemanticModel &model, std::span<const NameRead *const> reads, Diagnostics &out) {
  constexpr std::string_view kPrefix = "no in-scope binding or attached package exports `";
  reserve_findings(out, reads.size());
  for (const NameRead *read : reads) {
    const std::string_view name = model.name(read->name);
    std::string body;
    body.reserve(kPrefix.size() + name.size() + 1);
    body.append(kPrefix).append(name).push_back('`');
    out.push_back(make_diagnostic(kId, read->range, std::move(body), kSuggestion));
  }
}

// The project has resolved the file's free names against its visible
// definitions and the search path (and left the set empty when a gate
// fails); only the argument walk remains.
void check_with_resolution(const RuleContext &context,
                           const project_graph::ExternalResolution &resolution, Diagnostics &out) {
  const SemanticModel &model = context.semantic();
  if (resolution.unresolved.empty()) {
    return;
  }
  FileGuards guards(context);
  if (guards.globals.open) {
    return;
  }
  const bool in_r_directory = in_package_r_directory(context);
  const bool environments_reassigned = context.project().visibility != nullptr &&
                                       context.project().visibility->environments_reassigned;
  std::optional<ArgumentWalk> walk;
  EnclosingContext methods(context.root());
  NameAnswers names(model);
  std::vector<const NameRead *> reported;
  for (const NameRead &read : model.reads()) {
    // Most reads are of a local binding or of a name the resolution found:
    // both are settled before the lookups of other spellings.
    if (read.non_standard || semantic::name_bound_in_scope_chain(model, read.scope, read.name) ||
        names.settled(read.name,
                      [&] {
                        const std::string_view name = model.name(read.name);
                        return (name == kPackageName && in_r_directory) ||
                               !resolution.unresolved.contains(name) || guards.covers(name);
                      }) ||
        names.bound_by_other_spelling(read)) {
      continue;
    }
    const CstElement covering = context.root().covering_element(read.range);
    if (resolution.data_sets_unknown && !is_called(covering)) {
      continue;
    }
    if (!walk) {
      walk.emplace(context, resolution.promises ? *resolution.promises : no_promises());
    }
    if (!is_defined_by_context(methods, covering, environments_reassigned) &&
        walk->reports(covering)) {
      reported.push_back(&read);
    }
  }
  report(model, reported, out);
}

// Without the project's resolution: the file's own attachments, those the
// project adds and the test directory's, each with known exports, resolve
// what the file's bindings and the project's visible names leave open.
void check_standalone(const RuleContext &context, Diagnostics &out) {
  const SemanticModel &model = context.semantic();
  const semantic::PackageProvider &provider = context.provider();
  const project_graph::Visibility *visibility = context.project().visibility;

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

  // A package whose exports are known but whose data sets are not (the
  // built-in export lists record none) may still provide a name as a data
  // set; only a name that is called is then judged.
  bool data_sets_unknown = false;
  for (const std::string_view package : attached) {
    if (!provider.package_exports_known(package)) {
      return;
    }
    data_sets_unknown = data_sets_unknown || !provider.package_data_sets_known(package);
    for (const std::string &also : provider.package_attaches(package)) {
      if (!provider.package_exports_known(also)) {
        return;
      }
      data_sets_unknown = data_sets_unknown || !provider.package_data_sets_known(also);
    }
  }
  if (visibility != nullptr && (visibility->incomplete || visibility->globals_open)) {
    return;
  }
  FileGuards guards(context);
  if (guards.globals.open) {
    return;
  }
  // The export lists at hand here record no versions, so a package the
  // DESCRIPTION wants at some minimum version may export names the lists
  // lack (`Imports: vctrs (>= 0.7.1)` against an older list); only R's own
  // packages come with the R that is running.
  if (const project::description::DescriptionFacts *description =
          context.project().description_facts) {
    for (const project::description::DescriptionDependency &dependency :
         description->dependencies) {
      if (dependency.minimum_version && !rindex::is_default_attached_package(dependency.package) &&
          std::find(attached.begin(), attached.end(), dependency.package) != attached.end()) {
        return;
      }
    }
  }

  const bool in_r_directory = in_package_r_directory(context);
  EnclosingContext methods(context.root());
  std::optional<ArgumentWalk> walk;
  NameAnswers names(model);
  std::vector<const NameRead *> reported;
  for (const NameRead &read : model.reads()) {
    // What the name alone settles (the project's visible names, the file's
    // guards, the exports of what is attached) is worked out once per name.
    if (read.non_standard || semantic::name_bound_in_scope_chain(model, read.scope, read.name) ||
        names.settled(read.name,
                      [&] {
                        const std::string_view name = model.name(read.name);
                        return (name == kPackageName && in_r_directory) ||
                               (visibility != nullptr &&
                                visibility->visible_names.contains_any_spelling(name)) ||
                               !std::holds_alternative<semantic::PackageMatch::NotFound>(
                                   provider.resolve_symbol_package(name, attached).value) ||
                               guards.covers(name);
                      }) ||
        names.bound_by_other_spelling(read)) {
      continue;
    }
    const CstElement covering = context.root().covering_element(read.range);
    if (data_sets_unknown && !is_called(covering)) {
      continue;
    }
    if (is_defined_by_context(methods, covering,
                              visibility != nullptr && visibility->environments_reassigned)) {
      continue;
    }
    if (!walk) {
      const project_graph::PackagePromises *promises = context.project().package_promises;
      walk.emplace(context, promises != nullptr ? *promises : no_promises());
    }
    if (walk->reports(covering)) {
      reported.push_back(&read);
    }
  }
  report(model, reported, out);
}

constexpr auto kExamples =
    std::to_array<RuleExample>({{"`subtotal` resolves to nothing:", "total <- subtotal\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports each read of a name that no binding of its scope chain, no
/// definition the project makes visible and no export of base R or of an
/// attached package provides. Silent for a file that calls `attach()` or
/// `load()`, and for one that attaches a package whose exports are unknown;
/// in a package, silent for an argument that a package function may not
/// evaluate as a value.
class UndefinedSymbolRule final : public Rule {
public:
  UndefinedSymbolRule() : Rule(kMetadata) {}
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

} // namespace

void UndefinedSymbolRule::check_file(const RuleContext &context, Diagnostics &out) const {
  // `attach()` and `load()` bring in names no code of the file binds.
  if (context.semantic().dynamic_environment()) {
    return;
  }
  if (const project_graph::ExternalResolution *resolution = context.project().resolution) {
    check_with_resolution(context, *resolution, out);
  } else {
    check_standalone(context, out);
  }
}

std::unique_ptr<Rule> make_undefined_symbol_rule() {
  return std::make_unique<UndefinedSymbolRule>();
}

} // namespace orvex::linter::rules::correctness
