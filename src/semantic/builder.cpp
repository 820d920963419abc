#include "src/semantic/builder.hpp"

#include <algorithm>
#include <string>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/semantic/call_knowledge.hpp"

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

} // namespace

class SemanticBuilder {
public:
  explicit SemanticBuilder(CstNode root) {
    const cst::TextSpan span = root.span();
    model_.scopes_.push_back({span, std::nullopt, ScopeKind::File});
  }

  SemanticModel build(CstNode root) {
    walk_children(root, 0);
    finish();
    return std::move(model_);
  }

private:
  // ------------------------------------------------------------ recording

  void push_read(std::string_view name, cst::TextSpan range, ScopeId scope) {
    model_.reads_.push_back({range, model_.names_.intern(name), scope, nse_depth_ != 0, deferred_});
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
    switch (element_kind(node)) {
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
        model_.used_packages_.push_back(model_.names_.intern(token.text()));
      } else if (element_kind(token) == CstKind::STRING && ast::is_plainly_quoted_string(token)) {
        model_.used_packages_.push_back(model_.names_.intern(ast::identifier_text(token)));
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
  // other children are walked.
  void walk_qualified_call(CstNode call, ScopeId scope) {
    bool named = false;
    for (CstElement child : call.children()) {
      if (child.is_token()) {
        if (!named && element_kind(child) == CstKind::IDENT) {
          model_.qualified_names_.push_back(model_.names_.intern(child.as_token().text()));
          named = true;
        }
        continue;
      }
      walk_expression(child.as_node(), scope);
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
    for (const ast::ParamName param : function->param_names()) {
      const cst::TextSpan range = param.name_token.span();
      add_binding(s, param.name, BindingKind::Parameter, range, std::nullopt, range);
    }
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
          switch (element_kind(child)) {
          case CstKind::LBRACK:
          case CstKind::LBRACK2:
          case CstKind::LPAREN:
          case CstKind::LBRACE:
            ++depth;
            break;
          case CstKind::RBRACK:
          case CstKind::RBRACK2:
          case CstKind::RPAREN:
          case CstKind::RBRACE:
            depth = depth == 0 ? 0 : depth - 1;
            break;
          case CstKind::ASSIGN_EQ:
            if (depth == 0 && !in_default) {
              in_default = true;
              continue;
            }
            break;
          case CstKind::COMMA:
            if (depth == 0) {
              in_default = false;
            }
            break;
          default:
            break;
          }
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

  // The bindings a read reaches: those of the nearest scope on its chain
  // that has any it can see. A read never reaches a binding at its own range
  // or one made by the construct it stands in. In its own scope a read that
  // is not deferred sees a binding only once the construct that makes it has
  // ended, or when both stand in one loop (a later iteration runs after the
  // binding); in scopes further out, and for deferred reads, position does
  // not matter otherwise, since function bodies and defaults run later.
  void resolve_read(NameId name, cst::TextSpan range, ScopeId scope, bool deferred,
                    std::vector<BindingId> &out) const {
    out.clear();
    for (std::optional<ScopeId> s = scope; s; s = model_.scopes_[*s].parent) {
      for (const BindingId id : model_.bindings_named(*s, name)) {
        const Binding &binding = model_.bindings_[id];
        if (binding.range == range) {
          continue;
        }
        const bool in_loop = binding.enclosing_loop &&
                             binding.enclosing_loop->start <= range.start &&
                             binding.enclosing_loop->end >= range.end;
        if (*s == scope && !deferred) {
          if (binding.made_by.end > range.start && !in_loop) {
            continue;
          }
        } else if (binding.made_by.contains(range) && !in_loop) {
          continue;
        }
        out.push_back(id);
      }
      if (!out.empty()) {
        return;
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
    std::vector<BindingId> found;
    m.read_binding_begin_.reserve(m.reads_.size() + 1);
    m.read_binding_begin_.push_back(0);
    std::vector<std::uint32_t> reads_per_binding(m.bindings_.size() + 1, 0);
    for (const NameRead &read : m.reads_) {
      resolve_read(read.name, read.range, read.scope, read.deferred, found);
      for (const BindingId id : found) {
        m.bindings_[id].used = true;
        ++reads_per_binding[id + 1];
      }
      m.read_binding_ids_.insert(m.read_binding_ids_.end(), found.begin(), found.end());
      m.read_binding_begin_.push_back(static_cast<std::uint32_t>(m.read_binding_ids_.size()));
    }
    // The reads of each binding, ascending, as slices of one array.
    for (std::size_t b = 1; b < reads_per_binding.size(); ++b) {
      reads_per_binding[b] += reads_per_binding[b - 1];
    }
    m.binding_read_begin_ = reads_per_binding;
    m.binding_read_ids_.resize(m.read_binding_ids_.size());
    for (std::size_t r = 0; r < m.reads_.size(); ++r) {
      for (std::uint32_t k = m.read_binding_begin_[r]; k < m.read_binding_begin_[r + 1]; ++k) {
        m.binding_read_ids_[reads_per_binding[m.read_binding_ids_[k]]++] = static_cast<ReadId>(r);
      }
    }

    // Interpolated reads: a local function named like the interpolating
    // one means the call is not the library's, and its reads count for
    // nothing; otherwise they mark what they reach, or stay unresolved.
    for (const InterpolatedRead &read : m.interpolated_reads_) {
      if (read.callee && read.callee_range) {
        resolve_read(*read.callee, *read.callee_range, read.scope, read.deferred, found);
        if (!found.empty()) {
          continue;
        }
      }
      resolve_read(read.name, read.range, read.scope, read.deferred, found);
      for (const BindingId id : found) {
        m.bindings_[id].used = true;
      }
      if (found.empty()) {
        m.unresolved_interpolated_names_.push_back(read.name);
      }
    }

    // Reads linked to the function of the data-masking call around them are
    // ordinary when that function is a local one.
    for (std::size_t r = 0; r < m.reads_.size(); ++r) {
      const std::uint32_t link = read_links_[r];
      if (link != kNoLink && link < m.reads_.size() &&
          m.read_binding_begin_[link + 1] > m.read_binding_begin_[link]) {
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
  std::vector<std::uint32_t> read_links_;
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
