// Typed views over R expressions: the `Expr` classification, one thin handle
// per expression node kind, and the accessors that find the parts of calls,
// arguments, assignments, operators, namespace accesses and function
// definitions. The control-flow handles are in `control_flow.hpp`, the
// roxygen ones in `roxygen.hpp`.
//
// Accessors never fail and never change the tree: they work on trees with
// syntax errors, and a part the parser did not build is a null handle, an
// empty optional or an empty range. They look only at a node's direct
// children (one level further for callee and namespace names), find parts by
// kind and position, and pass over trivia, roxygen tokens and `ROXYGEN_BLOCK`
// nodes (see `elements.hpp`). Nothing allocates: lists come as ranges that
// walk the child array, and names as views into the source.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/tokens.hpp"

namespace orvex::ast {

/// True for the operator token kinds of a binary expression (not the
/// assignment operators).
bool is_infix_op(CstKind kind) noexcept;

/// The kinds of expression, in their declared order.
enum class ExprKind : std::uint8_t {
  Assignment = 0,
  Binary = 1,
  Unary = 2,
  Paren = 3,
  Call = 4,
  Subset = 5,
  Subset2 = 6,
  If = 7,
  For = 8,
  While = 9,
  Repeat = 10,
  Function = 11,
  Block = 12,
  Ident = 13,
  Int = 14,
  Float = 15,
  String = 16,
  Complex = 17,
};

/// One expression: a node of an expression kind, or a literal or name token.
/// `as<T>()` gives the typed handle of a node (`Ident` of an `IDENT` token).
class Expr {
public:
  /// The expression of a node of one of the thirteen expression node kinds;
  /// none for every other node.
  [[nodiscard]] static std::optional<Expr> cast(CstNode node) noexcept;
  /// A node as `cast`; an `IDENT`, `INT`, `FLOAT`, `STRING` or `COMPLEX` token
  /// as that literal; none for any other token.
  [[nodiscard]] static std::optional<Expr> cast_element(CstElement element) noexcept;

  [[nodiscard]] ExprKind kind() const noexcept { return kind_; }
  [[nodiscard]] CstElement element() const noexcept { return element_; }
  /// The node, or null for a token expression.
  [[nodiscard]] CstNode node() const noexcept { return element_.as_node(); }
  /// The token, or null for a node expression.
  [[nodiscard]] CstToken token() const noexcept { return element_.as_token(); }
  [[nodiscard]] TextSpan span() const noexcept { return element_.span(); }

  template <typename T> [[nodiscard]] std::optional<T> as() const noexcept {
    if constexpr (std::is_same_v<T, Ident>) {
      return Ident::cast(token());
    } else {
      return T::cast(node());
    }
  }

private:
  Expr(CstElement element, ExprKind kind) noexcept : element_(element), kind_(kind) {}
  CstElement element_;
  ExprKind kind_;
};

class Arg : public TypedNode<Arg, CstKind::ARG> {
public:
  /// The nearest `IDENT` or `STRING` token before the first `=`, scanning
  /// backwards over elements of other kinds; null without `=`, when `=` comes
  /// first, or when no such token precedes it.
  [[nodiscard]] CstToken name_token() const noexcept;
  /// `identifier_text` of `name_token`; none when there is no name.
  [[nodiscard]] std::optional<std::string_view> name() const noexcept;
  /// The first significant child after the first `=`, or, without `=`, the
  /// first significant child; null when there is none (`f(x = )`, an empty
  /// argument, a comment or `#'` block standing as an argument).
  [[nodiscard]] CstElement value() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

/// The `ARG` children of one `ARG_LIST`, in order, as `Arg` handles.
class ArgRange {
public:
  class iterator {
  public:
    using value_type = Arg;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(CstNode list, std::uint32_t index) noexcept : list_(list), index_(index) { settle(); }
    Arg operator*() const noexcept { return *Arg::cast(list_.child(index_).as_node()); }
    iterator &operator++() noexcept {
      ++index_;
      settle();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) noexcept {
      return a.index_ == b.index_;
    }

  private:
    void settle() noexcept;
    CstNode list_;
    std::uint32_t index_ = 0;
  };

  ArgRange() = default;
  /// The arguments of `list` (an `ARG_LIST` node); empty for a null node.
  explicit ArgRange(CstNode list) noexcept : list_(list) {}
  [[nodiscard]] iterator begin() const noexcept { return {list_, 0}; }
  [[nodiscard]] iterator end() const noexcept { return {list_, list_ ? list_.child_count() : 0}; }
  [[nodiscard]] bool empty() const noexcept { return begin() == end(); }
  /// Counts the arguments, O(n).
  [[nodiscard]] std::size_t size() const noexcept;

private:
  CstNode list_;
};

/// The first `ARG_LIST` child of any node (a call or a subset); null if none.
CstNode arg_list_of(CstNode node) noexcept;
/// The arguments of that `ARG_LIST`; empty without one.
inline ArgRange args_of(CstNode node) noexcept { return ArgRange(arg_list_of(node)); }

class CallExpr : public TypedNode<CallExpr, CstKind::CALL_EXPR> {
public:
  [[nodiscard]] CstNode arg_list() const noexcept { return arg_list_of(node()); }
  [[nodiscard]] ArgRange args() const noexcept { return args_of(node()); }
  /// The token naming the called function: the callee itself when it is an
  /// `IDENT` or `STRING` token; for a `BINARY_EXPR` callee the first `IDENT`
  /// after its `::` or `:::` (`pkg::"f"()` and `x$f()` give null); null for
  /// every other callee (`f()()`, `(f)()`, a subset).
  [[nodiscard]] CstToken callee_name_token() const noexcept;
  /// `identifier_text` of `callee_name_token`: `"f"(x)` gives `f`, `pkg::f(x)`
  /// gives `f`, `` `my f`(x) `` keeps the backquotes.
  [[nodiscard]] std::optional<std::string_view> callee_name() const noexcept;
  /// The name of an unqualified callee: the element before `(` when it is an
  /// `IDENT` or `STRING` token; none for `pkg::f(x)` and every other callee.
  [[nodiscard]] std::optional<std::string_view> plain_callee_name() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class SubsetExpr : public TypedNode<SubsetExpr, CstKind::SUBSET_EXPR> {
public:
  [[nodiscard]] CstNode arg_list() const noexcept { return arg_list_of(node()); }
  [[nodiscard]] ArgRange args() const noexcept { return args_of(node()); }

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class Subset2Expr : public TypedNode<Subset2Expr, CstKind::SUBSET2_EXPR> {
public:
  [[nodiscard]] CstNode arg_list() const noexcept { return arg_list_of(node()); }
  [[nodiscard]] ArgRange args() const noexcept { return args_of(node()); }

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class AssignmentExpr : public TypedNode<AssignmentExpr, CstKind::ASSIGNMENT_EXPR> {
public:
  /// The kind of the first assignment operator child (`<-`, `<<-`, `->`,
  /// `->>`, `=`, `:=`); none without one.
  [[nodiscard]] std::optional<CstKind> op_kind() const noexcept;
  /// `which` false: the target; true: the value. The target is on the left
  /// of `<-`, `<<-`, `=` and `:=` and on the right of `->` and `->>`. The left
  /// side is the first significant child before the operator, the right side
  /// the first after it; null when missing, and both null without operator.
  [[nodiscard]] CstElement side(bool which) const noexcept;
  /// The target when it is an `IDENT` or `STRING` token; null otherwise.
  [[nodiscard]] CstToken target_token() const noexcept;
  /// The target's name: an `IDENT`'s text, a plainly quoted `STRING` without
  /// its quotes; none for a raw string, a lone quote, a node or another token.
  [[nodiscard]] std::optional<std::string_view> target_name() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

/// The three parts of an operator expression.
struct BinaryParts {
  CstElement lhs;
  CstToken op;
  CstElement rhs;
};

/// `pkg::name` or `pkg:::name`.
struct NamespaceAccess {
  std::string_view package;
  std::string_view name;
  CstToken package_token;
  CstToken name_token;
  /// 0 for `::`, 1 for `:::`.
  std::uint8_t op = 0;
};

class BinaryExpr : public TypedNode<BinaryExpr, CstKind::BINARY_EXPR> {
public:
  /// The first infix operator token (child nodes never are), the last
  /// significant child before it and the first after it; none unless all
  /// three exist.
  [[nodiscard]] std::optional<BinaryParts> parts() const noexcept;
  [[nodiscard]] CstElement lhs() const noexcept;
  /// Null whenever `parts` is none, even when an operator token exists.
  [[nodiscard]] CstToken op_token() const noexcept;
  [[nodiscard]] CstElement rhs() const noexcept;
  [[nodiscard]] std::optional<CstKind> op_kind() const noexcept;
  /// The package and name of a `::` or `:::` node. The package is the
  /// nearest `IDENT` or `STRING` token before the operator; the name the
  /// `IDENT` or `STRING` right after it, or the callee name of a call there.
  /// On the outer node of `a::b::c` the left operand is a node: none.
  [[nodiscard]] std::optional<NamespaceAccess> namespace_access() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class UnaryExpr : public TypedNode<UnaryExpr, CstKind::UNARY_EXPR> {
public:
  /// The first `~`, `+`, `-`, `!` or `?` child token; null without one.
  [[nodiscard]] CstToken op_token() const noexcept;
  [[nodiscard]] std::optional<CstKind> op_kind() const noexcept;
  /// The first significant child after the operator; null when missing.
  [[nodiscard]] CstElement operand() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class ParenExpr : public TypedNode<ParenExpr, CstKind::PAREN_EXPR> {
public:
  /// The first child that is neither skipped nor a parenthesis.
  [[nodiscard]] CstElement inner() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class BlockExpr : public TypedNode<BlockExpr, CstKind::BLOCK_EXPR> {
private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

/// One parameter of a function definition.
struct Param {
  /// The `IDENT`'s unchanged text (backquotes kept).
  std::string_view name;
  CstToken name_token;
  /// The default value: present when `=` is followed by an expression.
  CstElement default_value;
  /// From the name to the end of the default, else to the end of the `=`
  /// when there is one, else the name's own span.
  TextSpan span;
};

/// The name of one parameter, with or without a default.
struct ParamName {
  std::string_view name;
  CstToken name_token;
};

/// The parameters of a `FUNCTION_EXPR`, read one at a time from the flat run
/// of children between its parentheses. Segments split at commas outside
/// nested brackets; a segment that does not start with an `IDENT` (an empty
/// one, a number, a string) is passed over.
class ParamRange {
public:
  class iterator {
  public:
    using value_type = Param;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(CstNode function, std::uint32_t next, std::uint32_t close) noexcept
        : function_(function), next_(next), close_(close) {
      advance();
    }
    const Param &operator*() const noexcept { return current_; }
    const Param *operator->() const noexcept { return &current_; }
    iterator &operator++() noexcept {
      advance();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      advance();
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) noexcept {
      return a.done_ == b.done_ && (a.done_ || a.next_ == b.next_);
    }

  private:
    void advance() noexcept;
    CstNode function_;
    std::uint32_t next_ = 0;  // index where the next segment starts
    std::uint32_t close_ = 0; // index of the closing `)`
    bool done_ = true;
    Param current_{};
  };

  ParamRange() = default;
  ParamRange(CstNode function, std::uint32_t lparen, std::uint32_t rparen) noexcept
      : function_(function), lparen_(lparen), rparen_(rparen), valid_(true) {}
  [[nodiscard]] iterator begin() const noexcept {
    return valid_ ? iterator(function_, lparen_ + 1, rparen_) : iterator();
  }
  [[nodiscard]] iterator end() const noexcept { return {}; }
  [[nodiscard]] bool empty() const noexcept { return begin() == end(); }
  [[nodiscard]] std::size_t size() const noexcept;

private:
  CstNode function_;
  std::uint32_t lparen_ = 0;
  std::uint32_t rparen_ = 0;
  bool valid_ = false;
};

/// The names of a `ParamRange`, in order.
class ParamNameRange {
public:
  class iterator {
  public:
    using value_type = ParamName;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(ParamRange::iterator inner) noexcept : inner_(inner) {}
    ParamName operator*() const noexcept { return {inner_->name, inner_->name_token}; }
    iterator &operator++() noexcept {
      ++inner_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++inner_;
      return old;
    }
    friend bool operator==(const iterator &, const iterator &) noexcept = default;

  private:
    ParamRange::iterator inner_;
  };

  explicit ParamNameRange(ParamRange params) noexcept : params_(params) {}
  [[nodiscard]] iterator begin() const noexcept { return iterator(params_.begin()); }
  [[nodiscard]] iterator end() const noexcept { return iterator(params_.end()); }
  [[nodiscard]] bool empty() const noexcept { return params_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return params_.size(); }

private:
  ParamRange params_;
};

class FunctionExpr : public TypedNode<FunctionExpr, CstKind::FUNCTION_EXPR> {
public:
  /// The first significant child after the parameters' `)`; null when that
  /// parenthesis is missing or nothing follows it.
  [[nodiscard]] CstElement body() const noexcept;
  /// The parameters in order; empty when the parentheses are incomplete.
  [[nodiscard]] ParamRange params() const noexcept;
  [[nodiscard]] ParamNameRange param_names() const noexcept { return ParamNameRange(params()); }

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

} // namespace orvex::ast
