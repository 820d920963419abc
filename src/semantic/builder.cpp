#include "src/semantic/builder.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/semantic/call_knowledge.hpp"
#include "src/semantic/interpolation.hpp"
#include "src/semantic/package_names.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::semantic {

using ast::element_kind;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

namespace {

constexpr std::uint32_t kNoLink = 0xFFFF'FFFFU;

bool is_trivia(CstElement element) noexcept { return cst::is_trivia(element_kind(element)); }

// The dots argument and its `..1`, `..2` forms: a leading dot, then only dots
// and digits.
bool is_dots_name(std::string_view text) noexcept {
  if (text.empty() || text[0] != '.') {
    return false;
  }
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Identifiers that are never reads: the dots forms, the ten constants (not `T`
// and `F`, which are ordinary names), and the variables of method dispatch.
bool is_never_read(std::string_view text) noexcept {
  // Every such name starts with one of these; most identifiers do not.
  if (text.empty() ||
      (text[0] != '.' && text[0] != 'T' && text[0] != 'F' && text[0] != 'N' && text[0] != 'I')) {
    return false;
  }
  if (is_dots_name(text)) {
    return true;
  }
  static constexpr std::string_view kSkipped[] = {
      "TRUE", "FALSE", "NA",  "NA_integer_", "NA_real_", "NA_complex_", "NA_character_",
      "NULL", "NaN",   "Inf", ".Class",      ".Method",  ".Generic"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), text) != std::end(kSkipped);
}

// How an operator expression is walked, by its first deciding operator.
enum class OperatorMode : std::uint8_t {
  Plain,     // every child visited
  Formula,   // `~`: every child, in an opaque context
  Opaque,    // a user operator not on the ordinary list: opaque, its read first
  Member,    // `$`, `@`: only what stands before the operator
  Namespace, // `::`, `:::`
};

// Which unquoting forms are recognised inside quoted code.
enum class QuoteMode : std::uint8_t { Bquote = 0, Rlang = 1, None = 2 };

bool is_token_of(CstElement element, CstKind kind) noexcept {
  return element && element.is_token() && element_kind(element) == kind;
}

// The function name of a call: an identifier callee's text, or for `pkg::f`
// the name after the operator; none for any other callee (a string
// included).
std::optional<std::string_view> call_function_name(CstNode call) noexcept {
  for (CstElement child : call.children()) {
    if (is_trivia(child)) {
      continue;
    }
    if (is_token_of(child, CstKind::IDENT)) {
      return child.as_token().text();
    }
    if (child.is_node() && element_kind(child) == CstKind::BINARY_EXPR) {
      bool after_operator = false;
      for (CstElement part : child.as_node().children()) {
        if (is_token_of(part, CstKind::COLON2) || is_token_of(part, CstKind::COLON3)) {
          after_operator = true;
        } else if (after_operator && is_token_of(part, CstKind::IDENT)) {
          return part.as_token().text();
        }
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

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

} // namespace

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

class SemanticBuilder {
public:
  explicit SemanticBuilder(CstNode root) {
    const cst::TextSpan span = root.span();
    model_.scopes_.push_back({span, std::nullopt, ScopeKind::File});
  }

  SemanticModel build(CstNode root) {
    walk_children(root, 0);
    record_sexpr_reads(root);
    finish();
    return std::move(model_);
  }

private:
  // ------------------------------------------------------------ recording

  void push_read(std::string_view name, cst::TextSpan range, ScopeId scope) {
    push_read(name, range, scope, nse_depth_ != 0, deferred_);
  }

  void push_read(std::string_view name, cst::TextSpan range, ScopeId scope, bool non_standard,
                 bool deferred) {
    model_.reads_.push_back({range, model_.names_.intern(name), scope, non_standard, deferred});
    read_links_.push_back(masking_depth_ == 1 && unlinked_nse_depth_ == 0 ? current_link_
                                                                          : kNoLink);
  }

  void record_identifier_read(CstToken token, ScopeId scope) {
    const cst::TextSpan range = token.span();
    if (skip_range_ && *skip_range_ == range) {
      return;
    }
    const std::string_view text = token.text();
    if (element_kind(token) == CstKind::IDENT && is_never_read(text)) {
      return;
    }
    push_read(text, range, scope);
  }

  void add_binding(ScopeId scope, std::string_view name, BindingKind kind, cst::TextSpan range,
                   std::optional<cst::TextSpan> loop, cst::TextSpan made_by) {
    model_.bindings_.push_back(
        {range, model_.names_.intern(name), scope, loop, made_by, kind, false});
  }

  [[nodiscard]] ScopeId super_assignment_scope(ScopeId scope) const noexcept {
    const std::optional<ScopeId> parent = model_.scopes_[scope].parent;
    return parent ? *parent : scope;
  }

  // ------------------------------------------------------------- contexts

  struct Opaque {
    explicit Opaque(SemanticBuilder &b) : builder(b) {
      ++builder.nse_depth_;
      ++builder.unlinked_nse_depth_;
    }
    ~Opaque() {
      --builder.nse_depth_;
      --builder.unlinked_nse_depth_;
    }
    Opaque(const Opaque &) = delete;
    Opaque &operator=(const Opaque &) = delete;
    SemanticBuilder &builder;
  };

  // ----------------------------------------------------------------- walk

  // An `IDENT` token is read, a node walked, any other token passed over.
  void visit(CstElement element, ScopeId scope) {
    if (element.is_token()) {
      if (element_kind(element) == CstKind::IDENT) {
        record_identifier_read(element.as_token(), scope);
      }
      return;
    }
    walk_expression(element.as_node(), scope);
  }

  void walk_children(CstNode node, ScopeId scope) {
    for (CstElement child : node.children()) {
      visit(child, scope);
    }
  }

  void walk_expression(CstNode node, ScopeId scope) {
    if (quote_mode_ != QuoteMode::None && walk_unquoted(node, scope)) {
      return;
    }
    switch (element_kind(node)) {
    case CstKind::CALL_EXPR:
      walk_call(node, scope);
      return;
    case CstKind::SUBSET_EXPR:
      if (is_data_table_subset(node)) {
        walk_data_table_subset(node, scope);
      } else {
        walk_children(node, scope);
      }
      return;
    case CstKind::BINARY_EXPR:
      walk_binary(node, scope);
      return;
    case CstKind::ASSIGNMENT_EXPR:
      walk_assignment(node, scope);
      return;
    case CstKind::FOR_EXPR:
      walk_for(node, scope);
      return;
    case CstKind::WHILE_EXPR:
    case CstKind::REPEAT_EXPR: {
      const std::optional<cst::TextSpan> saved = enclosing_loop_;
      enclosing_loop_ = node.span();
      walk_children(node, scope);
      enclosing_loop_ = saved;
      return;
    }
    case CstKind::FUNCTION_EXPR:
      walk_function(node, scope);
      return;
    case CstKind::UNARY_EXPR:
      if (ast::token_of_kind(node, CstKind::TILDE)) {
        // A one-sided formula.
        model_.quoted_ranges_.push_back(node.span());
        const Opaque opaque(*this);
        walk_children(node, scope);
      } else {
        walk_children(node, scope);
      }
      return;
    case CstKind::ARG:
      walk_arg(node, scope);
      return;
    case CstKind::IF_EXPR:
      walk_if(node, scope);
      return;
    case CstKind::ROXYGEN_BLOCK:
      // Documentation: never evaluated, and it holds no identifiers.
      return;
    default:
      walk_children(node, scope);
      return;
    }
  }

  // `if` with its `else if` ladder: the `if` that stands after an `else` is
  // walked by the loop, not by recursion, since a ladder is as deep in the
  // tree as it is long.
  void walk_if(CstNode node, ScopeId scope) {
    for (CstNode current = node; current;) {
      CstNode next;
      bool after_else = false;
      for (CstElement child : current.children()) {
        if (child.is_token() && element_kind(child) == CstKind::ELSE_KW) {
          after_else = true;
          continue;
        }
        if (after_else && !next && child.is_node() && element_kind(child) == CstKind::IF_EXPR) {
          next = child.as_node();
          continue;
        }
        visit(child, scope);
      }
      current = next;
    }
  }

  [[nodiscard]] static OperatorMode operator_mode(CstNode node, CstToken &op) noexcept {
    for (CstElement child : node.children()) {
      if (!child.is_token()) {
        continue;
      }
      switch (element_kind(child)) {
      case CstKind::TILDE:
        op = child.as_token();
        return OperatorMode::Formula;
      case CstKind::COLON2:
      case CstKind::COLON3:
        op = child.as_token();
        return OperatorMode::Namespace;
      case CstKind::DOLLAR:
      case CstKind::AT:
        op = child.as_token();
        return OperatorMode::Member;
      case CstKind::USER_OP:
        if (!is_ordinary_operator(child.as_token().text())) {
          op = child.as_token();
          return OperatorMode::Opaque;
        }
        break;
      default:
        break;
      }
    }
    return OperatorMode::Plain;
  }

  void push_operator_read(CstToken op, ScopeId scope) {
    std::string name;
    name.reserve(op.text().size() + 2);
    name += '`';
    name += op.text();
    name += '`';
    push_read(name, op.span(), scope);
  }

  // What an operator expression does before its operands are walked: the
  // reads of ordinary user operators come first, an opaque operator enters
  // its context and then records its own read, a formula enters its context.
  void enter_operator(CstNode node, OperatorMode mode, CstToken op, ScopeId scope) {
    for (CstElement child : node.children()) {
      if (child.is_token() && element_kind(child) == CstKind::USER_OP &&
          is_ordinary_operator(child.as_token().text())) {
        push_operator_read(child.as_token(), scope);
      }
    }
    if (mode == OperatorMode::Formula) {
      model_.quoted_ranges_.push_back(node.span());
    }
    if (mode == OperatorMode::Formula || mode == OperatorMode::Opaque) {
      ++nse_depth_;
      ++unlinked_nse_depth_;
    }
    if (mode == OperatorMode::Opaque) {
      push_operator_read(op, scope);
    }
  }

  void leave_operator(OperatorMode mode) {
    if (mode == OperatorMode::Formula || mode == OperatorMode::Opaque) {
      --nse_depth_;
      --unlinked_nse_depth_;
    }
  }

  // The children of an operator expression from index `from` on, as its mode
  // visits them.
  void visit_operator_children(CstNode node, OperatorMode mode, CstToken op, std::uint32_t from,
                               ScopeId scope) {
    const std::uint32_t n = node.child_count();
    for (std::uint32_t i = from; i < n; ++i) {
      const CstElement child = node.child(i);
      if (mode == OperatorMode::Member && child == CstElement(op)) {
        return; // the member name is never a read
      }
      visit(child, scope);
    }
  }

  // Operator expressions. A chain `a + b + c` nests on the left as deep as it
  // is long, so the left spine is followed with a loop: every node's entry
  // actions run outermost first, then the innermost node is walked, then
  // each node's remaining children, innermost first, then its exit.
  void walk_binary(CstNode node, ScopeId scope) {
    const std::size_t base = spine_.size();
    CstNode current = node;
    for (;;) {
      CstToken op;
      const OperatorMode mode = operator_mode(current, op);
      if (mode == OperatorMode::Namespace) {
        walk_namespace(current, op, scope);
        break;
      }
      enter_operator(current, mode, op, scope);
      const CstElement first = current.first_child();
      if (first && first.is_node() && element_kind(first) == CstKind::BINARY_EXPR) {
        spine_.push_back({current, op, mode});
        current = first.as_node();
        continue;
      }
      visit_operator_children(current, mode, op, 0, scope);
      leave_operator(mode);
      break;
    }
    while (spine_.size() > base) {
      const SpineNode outer = spine_.back();
      spine_.pop_back();
      visit_operator_children(outer.node, outer.mode, outer.op, 1, scope);
      leave_operator(outer.mode);
    }
  }

  // `pkg::name` and `pkg:::name`: the package is used, the name qualified,
  // and neither is a read.
  void walk_namespace(CstNode node, CstToken op, ScopeId scope) {
    const std::uint32_t n = node.child_count();
    std::uint32_t op_index = 0;
    while (op_index < n && node.child(op_index) != CstElement(op)) {
      ++op_index;
    }
    for (std::uint32_t i = op_index; i-- > 0;) {
      const CstElement element = node.child(i);
      if (element.is_node() || is_trivia(element)) {
        continue;
      }
      const CstToken token = element.as_token();
      if (element_kind(token) == CstKind::IDENT) {
        use_package(token.text());
      } else if (element_kind(token) == CstKind::STRING && ast::is_plainly_quoted_string(token)) {
        use_package(ast::identifier_text(token));
      }
      break;
    }
    for (std::uint32_t i = op_index + 1; i < n; ++i) {
      const CstElement element = node.child(i);
      if (element.is_token()) {
        if (element_kind(element) == CstKind::IDENT) {
          model_.qualified_names_.push_back(model_.names_.intern(element.as_token().text()));
        }
        continue;
      }
      const CstNode child = element.as_node();
      if (element_kind(child) == CstKind::CALL_EXPR) {
        walk_qualified_call(child, scope);
      } else {
        walk_expression(child, scope);
      }
    }
  }

  // A call written right after `::`: its function name is qualified, and its
  // other children are walked as the function asks: quoted, opaque for a
  // data-masking function, with the masked arguments of a modelling call.
  void walk_qualified_call(CstNode call, ScopeId scope) {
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

  void use_package(std::string_view name) {
    // Package names become paths later: only valid ones are kept.
    if (is_valid_package_name(name)) {
      model_.used_packages_.push_back(model_.names_.intern(name));
    }
  }

  // ------------------------------------------------- non-standard contexts

  void walk_quoted(CstNode node, QuotingKind kind, ScopeId scope) {
    model_.quoted_ranges_.push_back(node.span());
    const QuoteMode saved = quote_mode_;
    ++nse_depth_;
    ++unlinked_nse_depth_;
    ++quote_depth_;
    quote_mode_ = kind == QuotingKind::Bquote  ? QuoteMode::Bquote
                  : kind == QuotingKind::Rlang ? QuoteMode::Rlang
                                               : QuoteMode::None;
    walk_expression(node, scope);
    quote_mode_ = saved;
    --quote_depth_;
    --unlinked_nse_depth_;
    --nse_depth_;
  }

  // The arguments of a data-masking call. The reads made directly inside the
  // outermost one are linked to the read of its function (the read noted
  // before its children were visited), so that they become ordinary when
  // that function turns out to be a local one.
  void walk_masked(CstNode args, std::size_t reads_before, ScopeId scope) {
    const std::uint32_t saved = current_link_;
    if (masking_depth_ == 0 && unlinked_nse_depth_ == 0) {
      current_link_ =
          model_.reads_.size() > reads_before ? static_cast<std::uint32_t>(reads_before) : kNoLink;
    }
    ++nse_depth_;
    ++masking_depth_;
    walk_expression(args, scope);
    --masking_depth_;
    --nse_depth_;
    current_link_ = saved;
  }

  // The unquoted part of quoted code is ordinary code again.
  void walk_unquote(CstElement element, ScopeId scope) {
    const std::uint64_t nse = nse_depth_;
    const std::uint64_t quote = quote_depth_;
    const std::uint64_t masking = masking_depth_;
    const std::uint64_t unlinked = unlinked_nse_depth_;
    const std::uint32_t link = current_link_;
    const QuoteMode mode = quote_mode_;
    nse_depth_ = quote_depth_ = masking_depth_ = unlinked_nse_depth_ = 0;
    current_link_ = kNoLink;
    quote_mode_ = QuoteMode::None;
    visit(element, scope);
    nse_depth_ = nse;
    quote_depth_ = quote;
    masking_depth_ = masking;
    unlinked_nse_depth_ = unlinked;
    current_link_ = link;
    quote_mode_ = mode;
  }

  // The operand of a `!`: the first child after at least one `BANG` that is
  // not trivia; none without a `BANG`.
  static CstElement bang_operand(CstNode unary) noexcept {
    bool bang = false;
    for (CstElement child : unary.children()) {
      if (is_token_of(child, CstKind::BANG)) {
        bang = true;
      } else if (bang && !is_trivia(child)) {
        return child;
      }
    }
    return {};
  }

  static bool is_bang_unary(CstElement element) noexcept {
    return element && element.is_node() && element_kind(element) == CstKind::UNARY_EXPR &&
           bang_operand(element.as_node());
  }

  // The only significant child of a block (all but comments, semicolons,
  // braces and blanks); none when there are more or fewer.
  static CstElement only_significant_child(CstNode block) noexcept {
    CstElement only;
    for (CstElement child : block.children()) {
      if (child.is_token()) {
        switch (element_kind(child)) {
        case CstKind::COMMENT:
        case CstKind::SEMICOLON:
        case CstKind::LBRACE:
        case CstKind::RBRACE:
        case CstKind::WHITESPACE:
        case CstKind::NEWLINE:
          continue;
        default:
          break;
        }
      }
      if (only) {
        return {};
      }
      only = child;
    }
    return only;
  }

  // The unquoting forms of quoted code: `.()` and `..()` inside `bquote`;
  // the embrace `{{ x }}` and the injections `!!x`, `!!!x` inside the rlang
  // quoting functions. True when `node` was one and has been walked.
  bool walk_unquoted(CstNode node, ScopeId scope) {
    const CstKind kind = element_kind(node);
    if (quote_mode_ == QuoteMode::Bquote) {
      if (kind != CstKind::CALL_EXPR) {
        return false;
      }
      const std::optional<std::string_view> name = call_function_name(node);
      if (!name || (*name != "." && *name != "..")) {
        return false;
      }
      if (const CstNode args = ast::arg_list_of(node)) {
        walk_unquote(args, scope);
      }
      return true;
    }
    if (kind == CstKind::BLOCK_EXPR) {
      const CstElement inner = only_significant_child(node);
      if (!inner || !inner.is_node() || element_kind(inner) != CstKind::BLOCK_EXPR) {
        return false;
      }
      const CstElement name = only_significant_child(inner.as_node());
      if (!is_token_of(name, CstKind::IDENT)) {
        return false;
      }
      walk_unquote(name, scope);
      return true;
    }
    if (kind == CstKind::UNARY_EXPR) {
      CstElement operand = bang_operand(node);
      if (!is_bang_unary(operand)) {
        return false;
      }
      while (is_bang_unary(operand)) {
        operand = bang_operand(operand.as_node());
      }
      walk_unquote(operand, scope);
      return true;
    }
    return false;
  }

  // ----------------------------------------------------------------- calls

  // The names a glue or cli call, or `get("x")`, reads from its strings.
  void record_interpolated_reads(CstNode call, ScopeId scope) {
    for (const TemplateRead &read : cli_interpolating_function(call)) {
      model_.interpolated_reads_.push_back(
          {model_.names_.intern(read.name), read.range,
           read.callee ? std::optional<NameId>(model_.names_.intern(*read.callee)) : std::nullopt,
           read.callee_range, scope, deferred_});
    }
  }

  // The name a lookup function is given as a string.
  void record_lookup_read(CstNode call, ScopeId scope) {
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

  // The names read by the code of the roxygen `\Sexpr{}` macros, which runs
  // when the help is built, after the whole file has been evaluated: in
  // `#' Version \Sexpr{pkg_version()}.` the top-level `pkg_version` is
  // called, wherever the file defines it.
  void record_sexpr_reads(CstNode root) {
    for (const cst::WalkEvent event : root.preorder()) {
      if (event.kind != cst::WalkEvent::Kind::Enter) {
        continue;
      }
      const CstKind kind = element_kind(event.element);
      if (kind != CstKind::ROXYGEN_BLOCK && kind != CstKind::COMMENT) {
        continue;
      }
      const std::string_view text = event.element.text();
      if (!text.starts_with("#'") || text.find("\\Sexpr") == std::string_view::npos) {
        continue;
      }
      for (const std::string_view code : sexpr_codes(text)) {
        const std::optional<std::vector<std::string>> names = analyze_interpolated_code(code);
        if (!names) {
          continue;
        }
        for (const std::string &name : *names) {
          model_.lookup_reads_.push_back(
              {model_.names_.intern(name), event.element.span(), 0, true});
        }
      }
    }
  }

  void walk_call(CstNode call, ScopeId scope) {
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

    const std::optional<QuotingKind> quoting = quoting_call_kind(function);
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
  bool walk_package_call(CstNode call, std::string_view function, ScopeId scope) {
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

  void walk_skipping(CstNode call, cst::TextSpan range, ScopeId scope) {
    const std::optional<cst::TextSpan> saved = skip_range_;
    skip_range_ = range;
    walk_children(call, scope);
    skip_range_ = saved;
  }

  // `data(iris)`: each bare name is a dataset bound where the call stands
  // (and, walked on as an argument, a read that never reaches itself).
  void bind_datasets(CstNode call, ScopeId scope) {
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
  void bind_named_by_string(CstNode call, ScopeId scope) {
    const std::optional<FirstArgument> target = first_argument_name(call);
    if (quote_depth_ != 0 || !target || !target->is_string || target->name.empty()) {
      return;
    }
    add_binding(scope, target->name, BindingKind::SuperAssignment, target->range, enclosing_loop_,
                call.span());
  }

  // `NextMethod()` passes the current function's parameters on: each is read
  // when the next method runs.
  void read_parameters_implicitly(CstNode call, ScopeId scope) {
    if (scope >= scope_params_.size()) {
      return;
    }
    const auto [first, last] = scope_params_[scope];
    for (BindingId id = first; id < last; ++id) {
      const Binding &param = model_.bindings_[id];
      push_read(model_.names_.text(param.name), call.span(), scope, false, true);
    }
  }

  // The arguments of a modelling call that are evaluated in its data: those
  // filling `weights`, `subset` or `offset` (or named like a prefix of them)
  // once some argument fills `data` with a value. Empty when there are none.
  std::vector<bool> masked_arguments(CstNode call, std::string_view function) {
    const std::optional<std::span<const std::string_view>> formals =
        modelling_function_formals(function);
    if (!formals || !ast::arg_list_of(call)) {
      return {};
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
      flags[i] =
          !own.empty() && ((own.size() < 7 && (std::string_view("subset").starts_with(own) ||
                                               std::string_view("weights").starts_with(own) ||
                                               std::string_view("offset").starts_with(own))) ||
                           own == "weights");
    }
    return flags;
  }

  void walk_masked_arguments(CstNode args, const std::vector<bool> &masked, ScopeId scope) {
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

  // ------------------------------------------------------------ data.table

  void mark_data_table(std::string_view name) {
    const NameId id = model_.names_.intern(name);
    if (id >= data_table_names_.size()) {
      data_table_names_.resize(id + 1, false);
    }
    data_table_names_[id] = true;
  }

  [[nodiscard]] bool is_data_table_name(std::string_view name) const noexcept {
    const std::optional<NameId> id = model_.names_.find(name);
    return id && *id < data_table_names_.size() && data_table_names_[*id];
  }

  // A `[` subset of a data.table: one of its arguments is named like a
  // data.table bracket argument, `:=` or a special symbol stands inside
  // its brackets, or the object is a known data.table.
  bool is_data_table_subset(CstNode subset) const {
    const CstNode args = ast::arg_list_of(subset);
    if (!args) {
      return false;
    }
    for (const ast::Arg arg : ast::args_of(subset)) {
      if (const std::optional<std::string_view> name = arg.name();
          name && data_table_bracket_argument(*name)) {
        return true;
      }
    }
    for (const cst::WalkEvent event : args.preorder()) {
      if (event.kind != cst::WalkEvent::Kind::Token) {
        continue;
      }
      const CstKind kind = element_kind(event.element);
      if (kind == CstKind::WALRUS ||
          (kind == CstKind::IDENT && is_data_table_special_symbol(event.element.text()))) {
        return true;
      }
    }
    const CstElement object = ast::element_before_kind(subset, CstKind::LBRACK);
    if (is_token_of(object, CstKind::IDENT)) {
      return is_data_table_name(object.as_token().text());
    }
    return object && object.is_node() && produces_data_table(object.as_node());
  }

  bool produces_data_table(CstNode node) const {
    switch (element_kind(node)) {
    case CstKind::SUBSET_EXPR:
      return is_data_table_subset(node);
    case CstKind::CALL_EXPR: {
      const std::optional<std::string_view> name = call_function_name(node);
      return name && is_data_table_producer(*name);
    }
    default:
      return false;
    }
  }

  void walk_data_table_subset(CstNode subset, ScopeId scope) {
    for (CstElement child : subset.children()) {
      if (child.is_node() && element_kind(child) == CstKind::ARG_LIST) {
        const Opaque opaque(*this);
        walk_expression(child.as_node(), scope);
      } else {
        visit(child, scope);
      }
    }
  }

  void walk_assignment(CstNode node, ScopeId scope) {
    const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(node);
    const std::optional<CstKind> op = assignment->op_kind();
    const CstElement target = assignment->side(false);
    if (const CstElement value = assignment->side(true)) {
      visit(value, scope);
    }
    if (quote_depth_ != 0 || !op) {
      return;
    }
    if (*op == CstKind::WALRUS) {
      // `:=` binds nothing: its target is read as it is written, quotes and
      // all, in an opaque context.
      if (target && target.is_token() &&
          (element_kind(target) == CstKind::IDENT || element_kind(target) == CstKind::STRING)) {
        const Opaque opaque(*this);
        record_identifier_read(target.as_token(), scope);
      } else if (target && target.is_node()) {
        walk_expression(target.as_node(), scope);
      }
      return;
    }
    const std::optional<std::string_view> name = assignment->target_name();
    if (!name) {
      if (target && target.is_node()) {
        const CstNode target_node = target.as_node();
        if (element_kind(target_node) != CstKind::CALL_EXPR ||
            !walk_replacement_call(target_node, scope)) {
          walk_expression(target_node, scope);
        }
      }
      return;
    }
    const CstToken token = assignment->target_token();
    const cst::TextSpan range = token ? token.span() : node.span();
    if (const CstElement value = assignment->side(true);
        value && value.is_node() && produces_data_table(value.as_node())) {
      mark_data_table(*name);
    }
    const bool super = *op == CstKind::SUPER_ASSIGN || *op == CstKind::SUPER_ASSIGN_RIGHT;
    add_binding(super ? super_assignment_scope(scope) : scope, *name,
                super ? BindingKind::SuperAssignment : BindingKind::Assignment, range,
                enclosing_loop_, node.span());
  }

  // `names(x) <- v` reads the replacement function `names<-` and the call's
  // arguments; false when the target is not such a call.
  bool walk_replacement_call(CstNode call, ScopeId scope) {
    const CstElement callee = ast::element_before_kind(call, CstKind::LPAREN);
    if (!callee || !callee.is_token()) {
      return false;
    }
    const std::optional<std::string_view> name = ast::CallExpr::cast(call)->callee_name();
    if (!name) {
      return false;
    }
    std::string replacement;
    replacement.reserve(name->size() + 4);
    replacement += '`';
    replacement += *name;
    replacement += "<-`";
    push_read(replacement, callee.span(), scope);
    if (const CstNode args = ast::arg_list_of(call)) {
      walk_expression(args, scope);
    }
    return true;
  }

  void walk_for(CstNode node, ScopeId scope) {
    const std::optional<std::uint32_t> lparen = ast::index_of_kind(node, CstKind::LPAREN);
    const std::optional<std::uint32_t> in = ast::index_of_kind(node, CstKind::IN_KW);
    const std::optional<std::uint32_t> rparen = ast::index_of_kind(node, CstKind::RPAREN);
    const std::optional<cst::TextSpan> saved = enclosing_loop_;
    const cst::TextSpan loop = node.span();
    enclosing_loop_ = loop;
    const std::uint32_t n = node.child_count();
    if (lparen) {
      const std::uint32_t end = in ? *in : n;
      for (std::uint32_t i = *lparen + 1; i < end; ++i) {
        const CstElement child = node.child(i);
        if (child.is_token() && element_kind(child) == CstKind::IDENT) {
          add_binding(scope, child.as_token().text(), BindingKind::ForVariable, child.span(), loop,
                      child.span());
          break;
        }
      }
    }
    if (in && rparen) {
      for (std::uint32_t i = *in + 1; i < *rparen; ++i) {
        visit(node.child(i), scope);
      }
    }
    if (rparen) {
      for (std::uint32_t i = *rparen + 1; i < n; ++i) {
        visit(node.child(i), scope);
      }
    }
    enclosing_loop_ = saved;
  }

  void walk_function(CstNode node, ScopeId scope) {
    const auto s = static_cast<ScopeId>(model_.scopes_.size());
    model_.scopes_.push_back({node.span(), scope, ScopeKind::Function});
    const std::optional<ast::FunctionExpr> function = ast::FunctionExpr::cast(node);
    const auto first_param = static_cast<BindingId>(model_.bindings_.size());
    for (const ast::ParamName param : function->param_names()) {
      const cst::TextSpan range = param.name_token.span();
      add_binding(s, param.name, BindingKind::Parameter, range, std::nullopt, range);
    }
    if (scope_params_.size() <= s) {
      scope_params_.resize(s + 1, {0, 0});
    }
    scope_params_[s] = {first_param, static_cast<BindingId>(model_.bindings_.size())};
    const std::optional<cst::TextSpan> saved_loop = enclosing_loop_;
    const bool saved_deferred = deferred_;
    enclosing_loop_ = std::nullopt;
    deferred_ = true;
    // Default values: from an `=` at bracket depth 0 up to the next `,` at
    // depth 0, between the parameter list's parentheses.
    const std::optional<std::uint32_t> lparen = ast::index_of_kind(node, CstKind::LPAREN);
    const std::optional<std::uint32_t> rparen = ast::closing_paren_index(node);
    if (lparen && rparen) {
      std::uint32_t depth = 0;
      bool in_default = false;
      for (std::uint32_t i = *lparen + 1; i < *rparen; ++i) {
        const CstElement child = node.child(i);
        if (child.is_token()) {
          const CstKind kind = element_kind(child);
          if (kind == CstKind::ASSIGN_EQ && depth == 0 && !in_default) {
            in_default = true;
            continue;
          }
          if (kind == CstKind::COMMA && depth == 0) {
            in_default = false;
          }
          const int step = ast::bracket_depth_step(kind);
          depth = step > 0 ? depth + 1 : step < 0 && depth > 0 ? depth - 1 : depth;
        }
        if (in_default) {
          visit(child, s);
        }
      }
    }
    deferred_ = false;
    if (const CstElement body = function->body()) {
      ++function_depth_;
      visit(body, s);
      --function_depth_;
    }
    enclosing_loop_ = saved_loop;
    deferred_ = saved_deferred;
  }

  // A named argument `f(a = b)`: the name is no read.
  void walk_arg(CstNode node, ScopeId scope) {
    const std::optional<std::uint32_t> eq = ast::index_of_kind(node, CstKind::ASSIGN_EQ);
    bool named = false;
    if (eq && *eq > 0) {
      std::uint32_t names = 0;
      bool other = false;
      for (std::uint32_t i = 0; i < *eq; ++i) {
        const CstElement child = node.child(i);
        if (is_trivia(child)) {
          continue;
        }
        if (child.is_token() &&
            (element_kind(child) == CstKind::IDENT || element_kind(child) == CstKind::STRING)) {
          ++names;
        } else {
          other = true;
        }
      }
      named = names == 1 && !other;
    }
    const std::uint32_t n = node.child_count();
    for (std::uint32_t i = named ? *eq + 1 : 0; i < n; ++i) {
      visit(node.child(i), scope);
    }
  }

  // ------------------------------------------------------------ finishing

  // Where the bindings one read reaches lie: positions in the slice of one
  // (scope, name) entry of the index, either the run [lo, hi) or, when
  // they are no run, the positions themselves, ascending.
  struct Reach {
    std::uint32_t entry = kNoLink; // kNoLink when the read reaches nothing
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    bool run = true;
    std::vector<std::uint32_t> positions;

    void clear() noexcept {
      entry = kNoLink;
      lo = hi = 0;
      run = true;
      positions.clear();
    }
    [[nodiscard]] bool reaches_any() const noexcept { return run ? lo < hi : !positions.empty(); }
  };

  // The bindings of an entry with many of them, ordered so that a read
  // finds those it reaches without a look at each one.
  struct EntryShape {
    /// Every binding's range lies within the construct that makes it.
    bool holds_ranges = true;
    /// Any two of the constructs that make the bindings nest or lie apart.
    bool laminar = true;
    std::vector<std::uint32_t> by_end; // positions by the end of `made_by`
    std::vector<std::uint32_t> ends;   // those ends
    // The largest position among by_end[0..i], for each i.
    std::vector<std::uint32_t> prefix_max;
    std::vector<std::uint32_t> in_loops; // positions of bindings in a loop, ascending
    // Positions by the start of `made_by`, the longer first on one start.
    std::vector<std::uint32_t> by_start;
    std::vector<std::uint32_t> starts;
    // For each index of `by_start`, the index of the innermost construct
    // before it that holds it; kNoLink when none does.
    std::vector<std::uint32_t> holder;
  };

  // Up to this many bindings of one name in one scope are simply scanned.
  static constexpr std::uint32_t kFewBindings = 8;

  // Whether a read at `range` reaches `binding`. A read never reaches a
  // binding at its own range or one made by the construct it stands in. In
  // its own scope (`own`: the binding's scope is the read's, and the read is
  // not deferred) a read sees a binding only once the construct that makes
  // it has ended, or when both stand in one loop (a later iteration runs
  // after the binding); in scopes further out, and for deferred reads,
  // position does not matter otherwise, since function bodies and defaults
  // run later.
  static bool reaches(const Binding &binding, cst::TextSpan range, bool own) noexcept {
    if (binding.range == range) {
      return false;
    }
    const bool in_loop = binding.enclosing_loop && binding.enclosing_loop->start <= range.start &&
                         binding.enclosing_loop->end >= range.end;
    if (own) {
      return binding.made_by.end <= range.start || in_loop;
    }
    return !binding.made_by.contains(range) || in_loop;
  }

  [[nodiscard]] const Binding &binding_at(const SemanticModel::IndexEntry &entry,
                                          std::uint32_t position) const noexcept {
    return model_.bindings_[model_.index_ids_[entry.begin + position]];
  }

  const EntryShape &shape_of(std::uint32_t e) {
    if (shape_index_.empty()) {
      shape_index_.assign(model_.index_entries_.size(), kNoLink);
    }
    if (shape_index_[e] != kNoLink) {
      return shapes_[shape_index_[e]];
    }
    const SemanticModel::IndexEntry &entry = model_.index_entries_[e];
    const auto made_by = [&](std::uint32_t k) { return binding_at(entry, k).made_by; };
    EntryShape shape;
    shape.by_end.resize(entry.count);
    std::iota(shape.by_end.begin(), shape.by_end.end(), 0U);
    shape.by_start = shape.by_end;
    for (std::uint32_t k = 0; k < entry.count; ++k) {
      const Binding &binding = binding_at(entry, k);
      shape.holds_ranges = shape.holds_ranges && binding.made_by.contains(binding.range);
      if (binding.enclosing_loop) {
        shape.in_loops.push_back(k);
      }
    }
    std::ranges::stable_sort(shape.by_end, {}, [&](std::uint32_t k) { return made_by(k).end; });
    std::uint32_t largest = 0;
    for (const std::uint32_t k : shape.by_end) {
      shape.ends.push_back(made_by(k).end);
      largest = std::max(largest, k);
      shape.prefix_max.push_back(largest);
    }
    std::ranges::stable_sort(shape.by_start, [&](std::uint32_t a, std::uint32_t b) {
      const cst::TextSpan x = made_by(a);
      const cst::TextSpan y = made_by(b);
      return x.start != y.start ? x.start < y.start : x.end > y.end;
    });
    // Each construct's holder is what stays on the stack of open ones once
    // those that end before it starts are closed; one that overlaps it
    // without holding it leaves the bindings unordered.
    shape.holder.assign(entry.count, kNoLink);
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = 0; i < entry.count && shape.laminar; ++i) {
      const cst::TextSpan span = made_by(shape.by_start[i]);
      shape.starts.push_back(span.start);
      while (!open.empty() && !made_by(shape.by_start[open.back()]).contains(span)) {
        if (made_by(shape.by_start[open.back()]).end > span.start) {
          shape.laminar = false;
          break;
        }
        open.pop_back();
      }
      shape.holder[i] = open.empty() ? kNoLink : open.back();
      open.push_back(i);
    }
    shape_index_[e] = static_cast<std::uint32_t>(shapes_.size());
    shapes_.push_back(std::move(shape));
    return shapes_.back();
  }

  // The positions in entry `e` that a read at `range` reaches, into `out`.
  void reach_in(std::uint32_t e, cst::TextSpan range, bool own, Reach &out) {
    const SemanticModel::IndexEntry &entry = model_.index_entries_[e];
    out.positions.clear();
    out.run = false;
    // An empty read range could equal a binding's and defeat the orders.
    const EntryShape *shape =
        entry.count > kFewBindings && range.start < range.end ? &shape_of(e) : nullptr;
    if (shape != nullptr && shape->holds_ranges && own) {
      // The bindings whose construct has ended are a prefix of `by_end`:
      // none of them is at the read's range, which lies past their ends.
      // Those in a loop around the read come on top.
      const auto p = static_cast<std::uint32_t>(
          std::upper_bound(shape->ends.begin(), shape->ends.end(), range.start) -
          shape->ends.begin());
      const bool prefix_run = p == 0 || shape->prefix_max[p - 1] == p - 1;
      if (prefix_run) {
        out.run = true;
        out.lo = 0;
        out.hi = p;
      } else {
        out.positions.assign(shape->by_end.begin(), shape->by_end.begin() + p);
      }
      for (const std::uint32_t k : shape->in_loops) {
        const Binding &binding = binding_at(entry, k);
        if (binding.made_by.end <= range.start || !reaches(binding, range, own)) {
          continue;
        }
        if (out.run && k == out.hi) {
          ++out.hi;
          continue;
        }
        if (out.run) {
          out.run = false;
          for (std::uint32_t j = out.lo; j < out.hi; ++j) {
            out.positions.push_back(j);
          }
        }
        out.positions.push_back(k);
      }
      if (!out.run) {
        std::ranges::sort(out.positions);
      }
    } else if (shape != nullptr && shape->holds_ranges && shape->laminar) {
      // Every binding is reached but those whose construct holds the read
      // (outside a loop around it) and one at the read's range, which lies
      // in its construct: all of them are on the chain of holders from the
      // last construct that starts at or before the read.
      const auto after = static_cast<std::uint32_t>(
          std::upper_bound(shape->starts.begin(), shape->starts.end(), range.start) -
          shape->starts.begin());
      std::uint32_t excluded_count = 0;
      for (std::uint32_t i = after == 0 ? kNoLink : after - 1; i != kNoLink; i = shape->holder[i]) {
        const std::uint32_t k = shape->by_start[i];
        if (!reaches(binding_at(entry, k), range, own)) {
          out.positions.push_back(k);
          ++excluded_count;
        }
      }
      std::ranges::sort(out.positions);
      // The reached positions are one run when the excluded ones are a
      // prefix and a suffix of the slice.
      std::uint32_t lo = 0;
      while (lo < excluded_count && out.positions[lo] == lo) {
        ++lo;
      }
      std::uint32_t hi = entry.count;
      for (std::uint32_t i = excluded_count; i > lo && out.positions[i - 1] == hi - 1; --i) {
        --hi;
      }
      if (lo + (entry.count - hi) == excluded_count) {
        out.run = true;
        out.lo = lo;
        out.hi = std::max(lo, hi);
        out.positions.clear();
      } else {
        std::vector<std::uint32_t> excluded;
        excluded.swap(out.positions);
        std::size_t next = 0;
        for (std::uint32_t k = 0; k < entry.count; ++k) {
          if (next < excluded.size() && excluded[next] == k) {
            ++next;
          } else {
            out.positions.push_back(k);
          }
        }
      }
    } else {
      for (std::uint32_t k = 0; k < entry.count; ++k) {
        if (reaches(binding_at(entry, k), range, own)) {
          out.positions.push_back(k);
        }
      }
    }
    if (!out.run) {
      // Positions that follow each other are stored as their run.
      const std::size_t n = out.positions.size();
      if (n == 0 || out.positions.back() - out.positions.front() + 1 == n) {
        out.run = true;
        out.lo = n == 0 ? 0 : out.positions.front();
        out.hi = n == 0 ? 0 : out.positions.back() + 1;
        out.positions.clear();
      }
    }
  }

  // The bindings a read reaches: those of the nearest scope on its chain
  // that has any it can see (see `reaches`).
  void resolve_read(NameId name, cst::TextSpan range, ScopeId scope, bool deferred, Reach &out) {
    out.clear();
    for (std::optional<ScopeId> s = scope; s; s = model_.scopes_[*s].parent) {
      const SemanticModel::IndexEntry *entry =
          model_.find_entry(SemanticModel::index_key(*s, name));
      if (entry == nullptr) {
        continue;
      }
      const auto e = static_cast<std::uint32_t>(entry - model_.index_entries_.data());
      reach_in(e, range, *s == scope && !deferred, out);
      if (out.reaches_any()) {
        out.entry = e;
        return;
      }
    }
    out.clear();
  }

  // Counts what `reach` reaches in `used`, a difference array over the
  // positions of the index.
  void mark_used(const Reach &reach, std::vector<std::int64_t> &used) const {
    if (reach.entry == kNoLink) {
      return;
    }
    const std::uint32_t begin = model_.index_entries_[reach.entry].begin;
    if (reach.run) {
      ++used[begin + reach.lo];
      --used[begin + reach.hi];
      return;
    }
    for (const std::uint32_t k : reach.positions) {
      ++used[begin + k];
      --used[begin + k + 1];
    }
  }

  // The slice of `index_ids_` that lists what `reach` reaches: a run of its
  // entry's slice, or a list of its own after the index.
  SemanticModel::Slice store_reach(const Reach &reach) {
    if (reach.entry == kNoLink) {
      return {};
    }
    std::vector<BindingId> &ids = model_.index_ids_;
    const std::uint32_t begin = model_.index_entries_[reach.entry].begin;
    if (reach.run) {
      return {begin + reach.lo, reach.hi - reach.lo};
    }
    const auto at = static_cast<std::uint32_t>(ids.size());
    ids.reserve(ids.size() + reach.positions.size());
    for (const std::uint32_t k : reach.positions) {
      ids.push_back(ids[begin + k]);
    }
    return {at, static_cast<std::uint32_t>(reach.positions.size())};
  }

  // A read's reach as kept for the reads of each binding.
  struct ReadReach {
    std::uint32_t entry = kNoLink;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    bool run = true;
  };

  // The first index in [first, last) where `holds` becomes true, `last`
  // when it never does; it holds from there on.
  template <typename Predicate>
  static std::uint32_t first_where(std::uint32_t first, std::uint32_t last, Predicate holds) {
    while (first < last) {
      const std::uint32_t middle = first + (last - first) / 2;
      if (holds(middle)) {
        last = middle;
      } else {
        first = middle + 1;
      }
    }
    return first;
  }

  // The reads of each binding. Those of one entry are listed once,
  // ascending; when every read of the entry that does not reach all of its
  // bindings reaches a run of its slice and the runs' ends only grow with
  // the read, the reads of each binding are a run of that list (for the
  // k-th binding, the reads whose run starts at or before k and ends after
  // it) with the reads that reach all, listed after the others.
  void link_binding_reads(const std::vector<ReadReach> &reached) {
    SemanticModel &m = model_;
    const std::size_t entries = m.index_entries_.size();
    std::vector<std::uint32_t> list_begin(entries + 1, 0);
    for (const ReadReach &reach : reached) {
      if (reach.entry != kNoLink) {
        ++list_begin[reach.entry + 1];
      }
    }
    for (std::size_t e = 1; e <= entries; ++e) {
      list_begin[e] += list_begin[e - 1];
    }
    m.binding_read_ids_.assign(list_begin[entries], 0);
    {
      std::vector<std::uint32_t> fill(list_begin.begin(), list_begin.end() - 1);
      for (std::size_t r = 0; r < reached.size(); ++r) {
        if (reached[r].entry != kNoLink) {
          m.binding_read_ids_[fill[reached[r].entry]++] = static_cast<ReadId>(r);
        }
      }
    }
    m.binding_read_slices_.assign(m.bindings_.size(), {});
    m.binding_all_read_slices_.assign(m.bindings_.size(), {});
    std::vector<std::uint32_t> index_position(m.bindings_.size(), 0);
    for (std::uint32_t g = 0; g < m.bindings_.size(); ++g) {
      index_position[m.index_ids_[g]] = g;
    }
    std::vector<std::uint32_t> counts;
    for (std::uint32_t e = 0; e < entries; ++e) {
      const SemanticModel::IndexEntry &entry = m.index_entries_[e];
      const std::uint32_t first = list_begin[e];
      const std::uint32_t last = list_begin[e + 1];
      if (first == last) {
        continue;
      }
      // The reads that reach every binding are listed apart; the others
      // must be runs whose ends only grow.
      const auto reaches_all = [&](const ReadReach &reach) {
        return reach.run && reach.lo == 0 && reach.hi == entry.count;
      };
      bool runs = true;
      const ReadReach *previous = nullptr;
      for (std::uint32_t i = first; i < last && runs; ++i) {
        const ReadReach &reach = reached[m.binding_read_ids_[i]];
        if (reaches_all(reach)) {
          continue;
        }
        runs = reach.run &&
               (previous == nullptr || (previous->lo <= reach.lo && previous->hi <= reach.hi));
        previous = &reach;
      }
      const auto list_at = [&](std::uint32_t i) -> const ReadReach & {
        return reached[m.binding_read_ids_[i]];
      };
      if (runs) {
        const auto list = m.binding_read_ids_.begin();
        const auto split = static_cast<std::uint32_t>(
            std::stable_partition(list + first, list + last,
                                  [&](ReadId r) { return !reaches_all(reached[r]); }) -
            list);
        for (std::uint32_t k = 0; k < entry.count; ++k) {
          // The first read whose run ends after k, and the first past those
          // whose run starts at or before k.
          const std::uint32_t from =
              first_where(first, split, [&](std::uint32_t i) { return list_at(i).hi > k; });
          const std::uint32_t to =
              first_where(first, split, [&](std::uint32_t i) { return list_at(i).lo > k; });
          const BindingId id = m.index_ids_[entry.begin + k];
          m.binding_read_slices_[id] = {from, to > from ? to - from : 0};
          m.binding_all_read_slices_[id] = {split, last - split};
        }
        continue;
      }
      // Any other entry lists the reads of each binding on its own.
      const auto each_position = [&](ReadId r, auto &&visit) {
        const ReadReach &reach = reached[r];
        if (reach.run) {
          for (std::uint32_t k = reach.lo; k < reach.hi; ++k) {
            visit(k);
          }
          return;
        }
        for (const BindingId id : m.read_bindings(r)) {
          visit(index_position[id] - entry.begin);
        }
      };
      counts.assign(entry.count + 1, 0);
      for (std::uint32_t i = first; i < last; ++i) {
        each_position(m.binding_read_ids_[i], [&](std::uint32_t k) { ++counts[k + 1]; });
      }
      for (std::uint32_t k = 1; k <= entry.count; ++k) {
        counts[k] += counts[k - 1];
      }
      const auto base = static_cast<std::uint32_t>(m.binding_read_ids_.size());
      m.binding_read_ids_.resize(base + counts[entry.count]);
      for (std::uint32_t k = 0; k < entry.count; ++k) {
        m.binding_read_slices_[m.index_ids_[entry.begin + k]] = {base + counts[k],
                                                                 counts[k + 1] - counts[k]};
      }
      for (std::uint32_t i = first; i < last; ++i) {
        const ReadId r = m.binding_read_ids_[i];
        each_position(r, [&](std::uint32_t k) { m.binding_read_ids_[base + counts[k]++] = r; });
      }
    }
  }

  void finish() {
    SemanticModel &m = model_;
    // The bindings of each scope, as slices of one array in creation order.
    m.scope_binding_begin_.assign(m.scopes_.size() + 1, 0);
    for (const Binding &binding : m.bindings_) {
      ++m.scope_binding_begin_[binding.scope + 1];
    }
    for (std::size_t s = 1; s < m.scope_binding_begin_.size(); ++s) {
      m.scope_binding_begin_[s] += m.scope_binding_begin_[s - 1];
    }
    m.scope_binding_ids_.resize(m.bindings_.size());
    {
      std::vector<std::uint32_t> fill(m.scope_binding_begin_.begin(),
                                      m.scope_binding_begin_.end() - 1);
      for (std::size_t b = 0; b < m.bindings_.size(); ++b) {
        m.scope_binding_ids_[fill[m.bindings_[b].scope]++] = static_cast<BindingId>(b);
      }
    }
    m.build_index();

    // Reads, in id order: the bindings each reaches.
    Reach reach;
    std::vector<std::int64_t> used(m.bindings_.size() + 1, 0);
    std::vector<ReadReach> reached(m.reads_.size());
    m.read_binding_slices_.resize(m.reads_.size());
    for (std::size_t r = 0; r < m.reads_.size(); ++r) {
      const NameRead &read = m.reads_[r];
      resolve_read(read.name, read.range, read.scope, read.deferred, reach);
      mark_used(reach, used);
      m.read_binding_slices_[r] = store_reach(reach);
      reached[r] = {reach.entry, reach.lo, reach.hi, reach.run};
    }

    // Interpolated reads: a local function named like the interpolating
    // one means the call is not the library's, and its reads count for
    // nothing; otherwise they mark what they reach, or stay unresolved.
    for (const InterpolatedRead &read : m.interpolated_reads_) {
      if (read.callee && read.callee_range) {
        resolve_read(*read.callee, *read.callee_range, read.scope, read.deferred, reach);
        if (reach.reaches_any()) {
          continue;
        }
      }
      resolve_read(read.name, read.range, read.scope, read.deferred, reach);
      mark_used(reach, used);
      if (!reach.reaches_any()) {
        m.unresolved_interpolated_names_.push_back(read.name);
      }
    }
    // Names looked up by a literal string (`get("f")`, `do.call("f", …)`):
    // they mark what they reach, or stay unresolved.
    for (const LookupRead &read : m.lookup_reads_) {
      resolve_read(read.name, read.range, read.scope, read.deferred, reach);
      mark_used(reach, used);
      if (!reach.reaches_any()) {
        m.unresolved_lookup_names_.push_back(read.name);
      }
    }
    std::int64_t depth = 0;
    for (std::size_t g = 0; g < m.bindings_.size(); ++g) {
      depth += used[g];
      if (depth > 0) {
        m.bindings_[m.index_ids_[g]].used = true;
      }
    }

    link_binding_reads(reached);
    shapes_.clear();
    shape_index_.clear();

    // Reads linked to the function of the data-masking call around them are
    // ordinary when that function is a local one.
    for (std::size_t r = 0; r < m.reads_.size(); ++r) {
      const std::uint32_t link = read_links_[r];
      if (link != kNoLink && link < m.reads_.size() && m.read_binding_slices_[link].count > 0) {
        m.reads_[r].non_standard = false;
      }
    }
  }

  struct SpineNode {
    CstNode node;
    CstToken op;
    OperatorMode mode;
  };

  SemanticModel model_;
  std::vector<EntryShape> shapes_;
  std::vector<std::uint32_t> shape_index_; // by index entry, into `shapes_`; kNoLink when none
  std::vector<std::uint32_t> read_links_;
  std::vector<bool> data_table_names_; // by name id
  // The parameters of each function scope, a range of binding ids.
  std::vector<std::pair<BindingId, BindingId>> scope_params_;
  QuoteMode quote_mode_ = QuoteMode::None;
  std::uint32_t current_link_ = kNoLink;
  std::vector<SpineNode> spine_;
  std::uint64_t function_depth_ = 0;
  std::uint64_t nse_depth_ = 0;
  std::uint64_t quote_depth_ = 0;
  std::uint64_t masking_depth_ = 0;
  std::uint64_t unlinked_nse_depth_ = 0;
  std::optional<cst::TextSpan> skip_range_;
  std::optional<cst::TextSpan> enclosing_loop_;
  bool deferred_ = false;
};

SemanticModel build_semantic_model(cst::CstNode root) { return SemanticBuilder(root).build(root); }

} // namespace orvex::semantic
