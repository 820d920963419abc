// The builder of a file's name model, shared by the files that hold its
// steps and included by them alone: `builder.cpp` walks scopes, bindings and
// operators; `builder_calls.cpp` the calls with rules of their own (package
// loading, native routines, `data`, `assign`, `on.exit`, `NextMethod`,
// modelling calls, the names that strings and roxygen `\Sexpr{}` read);
// `builder_quoting.cpp` quoted and data-masked code and its unquoting forms;
// `builder_data_table.cpp` data.table brackets. `resolution` then links the
// reads to the bindings they reach.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/quoting.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/semantic/call_knowledge.hpp"
#include "src/semantic/model.hpp"
#include "src/semantic/resolution.hpp"

namespace orvex::semantic {

namespace builder_detail {

using ast::element_kind;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

// The dots argument and its `..1`, `..2` forms: a leading dot, then only dots
// and digits.
inline bool is_dots_name(std::string_view text) noexcept {
  if (text.empty() || text[0] != '.') {
    return false;
  }
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Identifiers that are never reads: the dots forms, the ten constants (not `T`
// and `F`, which are ordinary names), and the variables of method dispatch.
inline bool is_never_read(std::string_view text) noexcept {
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

inline bool is_token_of(CstElement element, CstKind kind) noexcept {
  return element && element.is_token() && element_kind(element) == kind;
}

// The function name of a call, as the quoted-region definition reads it:
// an identifier callee's text, or for `pkg::f` the name after the operator.
using ast::call_function_name;

} // namespace builder_detail

class SemanticBuilder {
  using CstElement = cst::CstElement;
  using CstKind = cst::CstKind;
  using CstNode = cst::CstNode;
  using CstToken = cst::CstToken;
  using OperatorMode = builder_detail::OperatorMode;
  using QuoteMode = builder_detail::QuoteMode;

public:
  explicit SemanticBuilder(CstNode root) {
    const cst::TextSpan span = root.span();
    model_.scopes_.push_back({span, std::nullopt, ScopeKind::File});
  }

  SemanticModel build(CstNode root);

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
    if (ast::element_kind(token) == CstKind::IDENT && builder_detail::is_never_read(text)) {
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

  // How a call of `name` quotes: a quoting function by its own name, or a
  // name an assignment earlier in `scope` or a scope around it bound to one
  // (`e <- expression`, then `e(x < 1)`).
  [[nodiscard]] std::optional<ast::QuotingKind> call_quoting(std::string_view name,
                                                             ScopeId scope) const {
    if (const std::optional<ast::QuotingKind> own = ast::quoting_call_kind(name)) {
      return own;
    }
    for (auto alias = quoting_aliases_.rbegin(); alias != quoting_aliases_.rend(); ++alias) {
      if (alias->name != name) {
        continue;
      }
      for (std::optional<ScopeId> at = scope; at; at = model_.scopes_[*at].parent) {
        if (*at == alias->scope) {
          return alias->kind;
        }
      }
    }
    return std::nullopt;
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

  // ------------------------------------------------ the walk (builder.cpp)

  // An `IDENT` token is read, a node walked, any other token passed over.
  void visit(CstElement element, ScopeId scope) {
    if (element.is_token()) {
      if (ast::element_kind(element) == CstKind::IDENT) {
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

  void walk_expression(CstNode node, ScopeId scope);
  void walk_if(CstNode node, ScopeId scope);
  void push_operator_read(CstToken op, ScopeId scope);
  void enter_operator(CstNode node, OperatorMode mode, CstToken op, ScopeId scope);
  void leave_operator(OperatorMode mode);
  void visit_operator_children(CstNode node, OperatorMode mode, CstToken op, std::uint32_t from,
                               ScopeId scope);
  void walk_binary(CstNode node, ScopeId scope);
  void walk_namespace(CstNode node, CstToken op, ScopeId scope);
  void use_package(std::string_view name);
  void walk_assignment(CstNode node, ScopeId scope);
  bool walk_replacement_call(CstNode call, ScopeId scope);
  void walk_for(CstNode node, ScopeId scope);
  void walk_function(CstNode node, ScopeId scope);
  void walk_arg(CstNode node, ScopeId scope);

  // ------------------------------------------------- calls (builder_calls.cpp)

  void walk_qualified_call(CstNode call, ScopeId scope);
  void record_interpolated_reads(CstNode call, ScopeId scope);
  void record_lookup_read(CstNode call, ScopeId scope);
  void record_sexpr_reads(CstNode root);
  void walk_call(CstNode call, ScopeId scope);
  bool walk_package_call(CstNode call, std::string_view function, ScopeId scope);
  void walk_skipping(CstNode call, cst::TextSpan range, ScopeId scope);
  void bind_datasets(CstNode call, ScopeId scope);
  void bind_named_by_string(CstNode call, ScopeId scope);
  void read_parameters_implicitly(CstNode call, ScopeId scope);
  std::vector<bool> masked_arguments(CstNode call, std::string_view function);
  std::vector<bool> formula_call_extras(CstNode call);
  void walk_masked_arguments(CstNode args, const std::vector<bool> &masked, ScopeId scope);

  // ------------------------- quoted and masked code (builder_quoting.cpp)

  void walk_quoted(CstNode node, QuotingKind kind, ScopeId scope);
  void walk_masked(CstNode args, std::size_t reads_before, ScopeId scope);
  void walk_unquote(CstElement element, ScopeId scope);
  bool walk_unquoted(CstNode node, ScopeId scope);

  // ------------------------------------- data.table (builder_data_table.cpp)

  void mark_data_table(std::string_view name);
  [[nodiscard]] bool is_data_table_name(std::string_view name) const noexcept;
  bool is_data_table_subset(CstNode subset) const;
  bool produces_data_table(CstNode node) const;
  void walk_data_table_subset(CstNode subset, ScopeId scope);

  struct SpineNode {
    CstNode node;
    CstToken op;
    OperatorMode mode;
  };

  SemanticModel model_;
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
  // The names bound to a quoting function, in the order met.
  struct QuotingAlias {
    std::string_view name;
    ScopeId scope;
    ast::QuotingKind kind;
  };
  std::vector<QuotingAlias> quoting_aliases_;
};

} // namespace orvex::semantic
