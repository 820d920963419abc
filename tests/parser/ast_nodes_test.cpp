// Typed views over expressions: calls and arguments, assignments, operators,
// namespace access, parameters, literals, and passing over `#'` lines that
// the parser leaves in expression positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/quoting.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "tests/parser/ast_test_support.hpp"

namespace orvex::ast {
namespace {

using parser::testing::parse_text;
using testing::first_node;
using testing::show;

std::string show_name(std::optional<std::string_view> name) {
  return name ? std::string(*name) : "<none>";
}

// Legend: the source, then each argument of the first call as "name=value"
// ("<none>" for a missing part).
struct ArgCase {
  std::string source;
  // One entry for each argument the view yields, empty ones included, in source order.
  std::vector<std::string> args;
};

// Empty slots are the delicate part. A leading one counts, so `f(, 1)` has two arguments, but
// nothing after the last comma counts, so `f(a, )` has one. A comment standing between arguments
// yields an argument with neither name nor value, as the `f(a = 1, # c` row shows, whereas a
// comment between `=` and the value is passed over. Quoted names lose their quotes; backticked
// names keep the backticks.
TEST(AstCall, ArgumentsHaveNamesAndValues) {
  const ArgCase cases[] = {
      {"f(a, b = 1)", {"<none>=a", "b=1"}},
      {"f(x = )", {"x=<none>"}},
      {"f(, 1)", {"<none>=<none>", "<none>=1"}},
      {"f()", {}},
      {"f(a, )", {"<none>=a"}},
      {"f(\"s\" = 2, `b c` = 3)", {"s=2", "`b c`=3"}},
      {"f(a = 1, # c\n b)", {"a=1", "<none>=<none>", "<none>=b"}},
      {"f(a = # c\n 1)", {"a=1"}},
      {"f(a, #' doc\n  b = 1)", {"<none>=a", "<none>=<none>", "b=1"}},
      {"x[, 1]", {"<none>=<none>", "<none>=1"}},
      {"x[[i, exact = TRUE]]", {"<none>=i", "exact=TRUE"}},
  };
  for (const ArgCase &c : cases) {
    const cst::ParseResult result = parse_text(c.source);
    CstNode call = first_node(result.root(), CstKind::CALL_EXPR);
    // The rows cover `f()`, `x[]` and `x[[]]`, which are three node kinds sharing one argument
    // view. Trying them in turn works because no row mixes two kinds; a row such as `f(x[1])`
    // would test the call alone.
    if (!call) {
      call = first_node(result.root(), CstKind::SUBSET_EXPR);
    }
    if (!call) {
      call = first_node(result.root(), CstKind::SUBSET2_EXPR);
    }
    ASSERT_TRUE(call) << c.source;
    std::vector<std::string> got;
    for (Arg arg : args_of(call)) {
      got.push_back(show_name(arg.name()) + "=" + show(arg.value()));
    }
    EXPECT_EQ(got, c.args) << c.source;
    // size() has to count the same arguments as the loop visits, including those without name and
    // value.
    EXPECT_EQ(args_of(call).size(), c.args.size()) << c.source;
  }
}

// Legend: the source, `callee_name`, `plain_callee_name`.
struct CalleeCase {
  std::string source;
  std::string callee_name;
  // Differs from `callee_name` for `pkg::fun(x)` and `pkg:::fun (x)`: there the callee has a name,
  // but not a plain one.
  std::string plain_name;
};

// Ordinary quotes are dropped from a callee, while backticks and raw strings are returned as
// written. A callee reached through `$`, returned by another call or wrapped in parentheses has no
// name. A quoted name after `::` gives none as well, unlike the unquoted `pkg::fun`.
TEST(AstCall, CalleeNames) {
  const CalleeCase cases[] = {
      {"f(x)", "f", "f"},
      {"\"f\"(x)", "f", "f"},
      {"'f'(x)", "f", "f"},
      {"`my f`(x)", "`my f`", "`my f`"},
      {"pkg::fun(x)", "fun", "<none>"},
      {"pkg:::fun (x)", "fun", "<none>"},
      {"x$f(1)", "<none>", "<none>"},
      {"f()()", "<none>", "<none>"},
      {"pkg::\"f\"()", "<none>", "<none>"},
      {"(f)(x)", "<none>", "<none>"},
      {"r\"(f)\"(x)", "r\"(f)\"", "r\"(f)\""},
  };
  for (const CalleeCase &c : cases) {
    const cst::ParseResult result = parse_text(c.source);
    // The outermost call: the root's first child.
    const std::optional<CallExpr> call = CallExpr::cast(result.root().first_child_node());
    // In `f()()` this is the outer call, whose callee is itself a call, so both names are none
    // although the inner call has the name `f`.
    ASSERT_TRUE(call) << c.source;
    EXPECT_EQ(show_name(call->callee_name()), c.callee_name) << c.source;
    EXPECT_EQ(show_name(call->plain_callee_name()), c.plain_name) << c.source;
  }
}

// Legend: the source, the op kind, target, value, `target_name`, and whether
// there is a target token.
struct AssignCase {
  std::string source;
  CstKind op;
  // The target as written, quotes included; `target_name` holds the form without them.
  std::string target;
  std::string value;
  std::string target_name;
  // False for `names(x) <- y`, where the target is a whole call and not a single token.
  bool has_target_token;
};

// Target and value go by the meaning of the operator and not by position: `1 -> x` has target `x`
// and value `1`, just like `x <- 1`. Comments and `#'` lines between the operator and the value
// are passed over.
TEST(AstAssignment, TargetsAndValues) {
  const AssignCase cases[] = {
      {"x <- 1", CstKind::ASSIGN_LEFT, "x", "1", "x", true},
      {"x <<- 1", CstKind::SUPER_ASSIGN, "x", "1", "x", true},
      {"1 -> x", CstKind::ASSIGN_RIGHT, "x", "1", "x", true},
      {"1 ->> x", CstKind::SUPER_ASSIGN_RIGHT, "x", "1", "x", true},
      {"x = 1", CstKind::ASSIGN_EQ, "x", "1", "x", true},
      {"x := 1", CstKind::WALRUS, "x", "1", "x", true},
      {"'a' <- 1", CstKind::ASSIGN_LEFT, "'a'", "1", "a", true},
      {"r\"(a)\" <- 1", CstKind::ASSIGN_LEFT, "r\"(a)\"", "1", "<none>", true},
      {"names(x) <- y", CstKind::ASSIGN_LEFT, "names(x)", "y", "<none>", false},
      {"x <- #' d\n1", CstKind::ASSIGN_LEFT, "x", "1", "x", true},
      {"x <- # c\n  1", CstKind::ASSIGN_LEFT, "x", "1", "x", true},
  };
  for (const AssignCase &c : cases) {
    const cst::ParseResult result = parse_text(c.source);
    const std::optional<AssignmentExpr> assignment =
        AssignmentExpr::cast(first_node(result.root(), CstKind::ASSIGNMENT_EXPR));
    ASSERT_TRUE(assignment) << c.source;
    EXPECT_EQ(assignment->op_kind(), c.op) << c.source;
    // The flag picks the side: false gives the target, true the value, with the swap for
    // right-pointing arrows already made.
    EXPECT_EQ(show(assignment->side(false)), c.target) << c.source;
    EXPECT_EQ(show(assignment->side(true)), c.value) << c.source;
    // A target token does not imply a name. The raw string `r"(a)"` is a single token but gives no
    // name, while `'a'` gives `a`.
    EXPECT_EQ(show_name(assignment->target_name()), c.target_name) << c.source;
    EXPECT_EQ(bool(assignment->target_token()), c.has_target_token) << c.source;
  }
}

TEST(AstAssignment, MissingPartsGiveNone) {
  // The parser wraps `x <- ` into an ERROR node, so this shape is built by
  // hand: an operator with nothing after it, then a node without operator.
  const cst::TreePtr no_value = testing::Sketch()
                                    .enter(CstKind::ASSIGNMENT_EXPR)
                                    .token(CstKind::IDENT, "x")
                                    .token(CstKind::WHITESPACE, " ")
                                    .token(CstKind::ASSIGN_LEFT, "<-")
                                    .leave()
                                    .build();
  // The operator is there, so the target can still be read and the value alone is empty.
  const AssignmentExpr assignment = *AssignmentExpr::cast(no_value->root().first_child_node());
  EXPECT_EQ(show(assignment.side(false)), "x");
  EXPECT_FALSE(assignment.side(true));
  const cst::TreePtr no_op =
      testing::Sketch().enter(CstKind::ASSIGNMENT_EXPR).token(CstKind::IDENT, "x").leave().build();
  const AssignmentExpr bare = *AssignmentExpr::cast(no_op->root().first_child_node());
  // The operator is what separates target from value. Without it neither the side nor the name can
  // be given, even though the node holds the identifier `x`.
  EXPECT_FALSE(bare.op_kind());
  EXPECT_FALSE(bare.side(false));
  EXPECT_FALSE(bare.target_name());
}

// Legend: the source, lhs, operator, rhs of the first BINARY_EXPR.
struct BinaryCase {
  std::string source;
  std::string lhs;
  std::string op;
  std::string rhs;
};

// Comments are skipped on both sides of the operator: `x + # c` has one after it, `(a # note` one
// before it. The parentheses in that row are needed, because in R a line break after a complete
// expression at top level would end it before `+ b` is read.
TEST(AstBinary, PartsSkipComments) {
  const BinaryCase cases[] = {
      {"x + # c\n  y", "x", "+", "y"}, {"a %in% b", "a", "%in%", "b"},
      {"a |> f()", "a", "|>", "f()"},  {"(a # note\n + b)", "a", "+", "b"},
      {"y ~ x", "y", "~", "x"},        {"a ? b", "a", "?", "b"},
  };
  for (const BinaryCase &c : cases) {
    const cst::ParseResult result = parse_text(c.source);
    const std::optional<BinaryExpr> binary =
        BinaryExpr::cast(first_node(result.root(), CstKind::BINARY_EXPR));
    ASSERT_TRUE(binary) << c.source;
    EXPECT_EQ(show(binary->lhs()), c.lhs) << c.source;
    EXPECT_EQ(show(binary->op_token()), c.op) << c.source;
    EXPECT_EQ(show(binary->rhs()), c.rhs) << c.source;
    // Checks just that a kind is given; which operator it is follows from the token text above.
    EXPECT_TRUE(binary->op_kind()) << c.source;
  }
}

// Legend: the source of a `pkg::name` expression, the outer node's access as
// "package op name" or "<none>", then the inner BINARY_EXPR's.
struct NamespaceCase {
  std::string source;
  std::string outer;
};

// An `op` of 0 prints as `::` and any other value as `:::`, so the expected strings pin the
// operator as well as the two names.
std::string show_access(const std::optional<NamespaceAccess> &access) {
  if (!access) {
    return "<none>";
  }
  return std::string(access->package) + (access->op == 0 ? "::" : ":::") +
         std::string(access->name);
}

// Package and name come back without their quotes, so `"pkg"::"nm"` reads as `pkg::nm`. `x$y` is a
// binary expression too, but no namespace access.
TEST(AstBinary, NamespaceAccess) {
  const NamespaceCase cases[] = {
      {"pkg::f", "pkg::f"},
      {"pkg:::f", "pkg:::f"},
      {"\"pkg\"::\"nm\"", "pkg::nm"},
      {"x$y", "<none>"},
  };
  for (const NamespaceCase &c : cases) {
    const cst::ParseResult result = parse_text(c.source);
    const std::optional<BinaryExpr> binary = BinaryExpr::cast(result.root().first_child_node());
    ASSERT_TRUE(binary) << c.source;
    EXPECT_EQ(show_access(binary->namespace_access()), c.outer) << c.source;
  }
  // The chain groups to the left, as `(a::b)::c`. The outer node's left side is therefore an
  // expression and not a package name, which gives no access; the access `a::b` belongs to the
  // inner node, reached through lhs().
  const cst::ParseResult chained = parse_text("a::b::c");
  const std::optional<BinaryExpr> outer = BinaryExpr::cast(chained.root().first_child_node());
  ASSERT_TRUE(outer);
  EXPECT_EQ(show_access(outer->namespace_access()), "<none>");
  const std::optional<BinaryExpr> inner = BinaryExpr::cast(outer->lhs().as_node());
  ASSERT_TRUE(inner);
  EXPECT_EQ(show_access(inner->namespace_access()), "a::b");
  const std::optional<NamespaceAccess> access = inner->namespace_access();
  // Spans are half-open offsets into the whole source: in `a::b::c` the `a` is 0..1, `::` takes 1
  // and 2, and `b` is 3..4.
  EXPECT_EQ(access->package_token.span(), (TextSpan{0, 1}));
  EXPECT_EQ(access->name_token.span(), (TextSpan{3, 4}));
}

// The binary view is all or nothing: with the right operand missing, even `a` and `+`, which are
// in the tree, are not returned. The assignment view differs, as it still gives its target when
// the value is missing.
TEST(AstBinary, OperatorWithoutRightOperandGivesNoParts) {
  // `a +` parses into an ERROR node; the operator node is built by hand.
  const cst::TreePtr tree = testing::Sketch()
                                .enter(CstKind::BINARY_EXPR)
                                .token(CstKind::IDENT, "a")
                                .token(CstKind::WHITESPACE, " ")
                                .token(CstKind::PLUS, "+")
                                .leave()
                                .build();
  const std::optional<BinaryExpr> binary = BinaryExpr::cast(tree->root().first_child_node());
  ASSERT_TRUE(binary);
  EXPECT_FALSE(binary->parts());
  EXPECT_FALSE(binary->op_token());
  EXPECT_FALSE(binary->op_kind());
  EXPECT_FALSE(binary->lhs());
}

// `~` and `?` also occur as binary operators; with nothing to their left they must be classified
// as unary. In the last row a `#'` line between operator and operand is passed over.
TEST(AstUnaryAndParen, OperatorsAndInner) {
  const std::pair<std::string, CstKind> unary[] = {{"-x", CstKind::MINUS},
                                                   {"!x", CstKind::BANG},
                                                   {"~ x", CstKind::TILDE},
                                                   {"?x", CstKind::QUESTION},
                                                   {"+ #' d\nx", CstKind::PLUS}};
  for (const auto &[source, kind] : unary) {
    const cst::ParseResult result = parse_text(source);
    const std::optional<UnaryExpr> expr = UnaryExpr::cast(result.root().first_child_node());
    ASSERT_TRUE(expr) << source;
    EXPECT_EQ(expr->op_kind(), kind) << source;
    EXPECT_EQ(show(expr->operand()), "x") << source;
  }
  const cst::ParseResult paren = parse_text("(x # c\n)");
  const std::optional<ParenExpr> expr = ParenExpr::cast(paren.root().first_child_node());
  ASSERT_TRUE(expr);
  // The comment and the line break before `)` are not taken for the inner expression.
  EXPECT_EQ(show(expr->inner()), "x");
}

// Legend: the source of a function, its parameters as "name", "name=default"
// or "name=" (an `=` without default), each with its span as "@start..end",
// and the body.
struct FunctionCase {
  std::string source;
  // Spans are part of the expected text, so a parameter with the right name but the wrong extent
  // fails too.
  std::vector<std::string> params;
  std::string body;
};

// Offsets follow from the text: `function(` takes 0 to 8, so the first parameter starts at 9, and
// in `x, y = 2, ...` the second covers 12..17 from its name to the end of its default. A literal
// in a parameter's place is skipped, as is the empty slot after a trailing comma. The unclosed
// `function(x` gives no parameters and no body.
TEST(AstFunction, ParametersAndBody) {
  const FunctionCase cases[] = {
      {"function(x, y = 2, ...) x + y", {"x@9..10", "y=2@12..17", "...@19..22"}, "x + y"},
      {"function(a = c(1, 2), b) NULL", {"a=c(1, 2)@9..20", "b@22..23"}, "NULL"},
      {"function(x,) 1", {"x@9..10"}, "1"},
      {"function(1, x) 1", {"x@12..13"}, "1"},
      {"function(x = ) 1", {"x=@9..12"}, "1"},
      {"function() 1", {}, "1"},
      {"\\(x) x", {"x@2..3"}, "x"},
      {"function(x", {}, "<none>"},
      {"function(\n#' p\nx, y = 2) x", {"x@15..16", "y=2@18..23"}, "x"},
      {"function(`a b` = 1) NULL", {"`a b`=1@9..18"}, "NULL"},
  };
  for (const FunctionCase &c : cases) {
    const cst::ParseResult result = parse_text(c.source);
    const std::optional<FunctionExpr> function =
        FunctionExpr::cast(first_node(result.root(), CstKind::FUNCTION_EXPR));
    ASSERT_TRUE(function) << c.source;
    std::vector<std::string> got;
    for (const Param &param : function->params()) {
      std::string text(param.name);
      // Param has an empty default both for `x` and for `x =`, so the `=` is deduced from the
      // span. In `function(x = ) 1` the name ends at 10 and the span at 12, hence "x=".
      const bool has_eq = param.span.end > param.name_token.span().end;
      if (has_eq) {
        text += "=" + (param.default_value ? std::string(param.default_value.text()) : "");
      }
      text += "@" + std::to_string(param.span.start) + ".." + std::to_string(param.span.end);
      got.push_back(text);
    }
    EXPECT_EQ(got, c.params) << c.source;
    std::vector<std::string> names;
    for (ParamName name : function->param_names()) {
      names.push_back(std::string(name.name));
    }
    // param_names() is compared by count alone; the names themselves are pinned through params()
    // above.
    EXPECT_EQ(names.size(), c.params.size()) << c.source;
    EXPECT_EQ(show(function->body()), c.body) << c.source;
  }
}

// Expr sorts nodes and single tokens into one set of kinds. Its casts give none, and do not fail,
// for things that are no expression.
TEST(AstExpr, CastsClassifyNodesAndTokens) {
  const cst::ParseResult result = parse_text("f(x, 1L, 2.5, 'a', 3i, -y, TRUE)");
  const CallExpr call = *CallExpr::cast(result.root().first_child_node());
  std::vector<ExprKind> kinds;
  for (Arg arg : call.args()) {
    const std::optional<Expr> expr = Expr::cast_element(arg.value());
    ASSERT_TRUE(expr);
    kinds.push_back(expr->kind());
  }
  // `TRUE` is classified as an identifier at this level; telling constants apart is left to
  // constant_kind(). `-y` counts as one unary expression and not as a literal.
  EXPECT_EQ(kinds, (std::vector<ExprKind>{ExprKind::Ident, ExprKind::Int, ExprKind::Float,
                                          ExprKind::String, ExprKind::Complex, ExprKind::Unary,
                                          ExprKind::Ident}));
  const std::optional<Expr> whole = Expr::cast(call.node());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->kind(), ExprKind::Call);
  // as<T>() narrows to a concrete view and gives none when the kind does not match, so its result
  // has to be tested before use.
  EXPECT_TRUE(whole->as<CallExpr>());
  EXPECT_FALSE(whole->as<BinaryExpr>());
  // An argument list is a node, but no expression in its own right; the same holds for the
  // parenthesis token below.
  EXPECT_FALSE(Expr::cast(call.arg_list()));
  EXPECT_FALSE(Expr::cast_element(token_of_kind(call.node(), CstKind::LPAREN)));
  EXPECT_FALSE(Arg::cast(call.node()));
  // A default-constructed, empty node is accepted and gives none, so callers can pass the result
  // of a failed lookup straight to a cast.
  EXPECT_FALSE(CallExpr::cast(CstNode()));
}

// identifier_text() strips ordinary quotes but decodes nothing: `"a\"b"` keeps its backslash.
// Backticked names and raw strings come back unchanged, and `""` gives an empty text.
TEST(AstTokens, IdentifierTextAndConstants) {
  // Legend: a source holding one token, and its identifier text.
  const std::pair<std::string, std::string> identifiers[] = {
      {"\"f\"", "f"},           {"'f'", "f"}, {"`f`", "`f`"}, {"r\"(x)\"", "r\"(x)\""},
      {"\"a\\\"b\"", "a\\\"b"}, {"x", "x"},   {"\"\"", ""},
  };
  for (const auto &[source, expected] : identifiers) {
    const cst::ParseResult result = parse_text(source);
    // The first child has to be a token: a lone name or literal sits directly under the root, with
    // no expression node around it.
    const CstToken token = result.root().first_child().as_token();
    ASSERT_TRUE(token) << source;
    EXPECT_EQ(identifier_text(token), expected) << source;
  }
  // Legend: a source holding one token, and its constant kind (none as -1).
  const std::pair<std::string, int> constants[] = {
      {"TRUE", 0},          {"FALSE", 1},    {"NA", 2},
      {"NA_integer_", 3},   {"NA_real_", 4}, {"NA_complex_", 5},
      {"NA_character_", 6}, {"NULL", 7},     {"NaN", 8},
      {"Inf", 9},           {"T", 10},       {"F", 11},
      {"true", -1},         {"\"NA\"", -1},  {"NA_", -1},
  };
  // The numbers are the values of the RConstant enumerators, so reordering the enum breaks this
  // table. Matching is exact: `true` and `NA_` are no constants, nor is the string `"NA"`.
  for (const auto &[source, expected] : constants) {
    const cst::ParseResult result = parse_text(source);
    const std::optional<RConstant> constant = constant_kind(result.root().first_child());
    EXPECT_EQ(constant ? static_cast<int>(*constant) : -1, expected) << source;
  }
  const cst::ParseResult na = parse_text("f(NA_character_, NaN, TRUE, FALSE)");
  const CallExpr call = *CallExpr::cast(na.root().first_child_node());
  std::vector<CstElement> values;
  for (Arg arg : call.args()) {
    values.push_back(arg.value());
  }
  // The typed `NA_character_` counts as NA, whereas `NaN` in the next check does not.
  EXPECT_TRUE(is_na_literal(values[0]));
  EXPECT_FALSE(is_na_literal(values[1]));
  EXPECT_TRUE(is_true_literal(values[2]));
  EXPECT_TRUE(is_false_literal(values[3]));
  // A call node stands in for the literal here: the predicates take nodes as well and answer false
  // or none for them.
  EXPECT_FALSE(is_true_literal(call.node()));
  EXPECT_FALSE(constant_kind(call.node()));
}

TEST(AstElements, ParenthesesAndNeighbours) {
  const cst::ParseResult result = parse_text("f (x)");
  const CstNode call = result.root().first_child_node();
  EXPECT_TRUE(has_lparen(call));
  // The space counts as a position: `f`, the space, `(`, the argument and `)` are 0 to 4.
  EXPECT_EQ(closing_paren_index(call), 4U);
  // The space between `f` and `(` is passed over. The next two checks give nothing for different
  // reasons: nothing precedes the identifier, and there is no comma at all.
  EXPECT_EQ(show(element_before_kind(call, CstKind::LPAREN)), "f");
  EXPECT_FALSE(element_before_kind(call, CstKind::IDENT));
  EXPECT_FALSE(element_before_kind(call, CstKind::COMMA));
  EXPECT_EQ(show(token_of_kind(call, CstKind::RPAREN)), ")");
  // ARG_LIST is the kind of a node, so a search for tokens must not find it.
  EXPECT_FALSE(token_of_kind(call, CstKind::ARG_LIST));
  const cst::ParseResult unclosed = parse_text("f(x");
  EXPECT_FALSE(closing_paren_index(unclosed.root().first_child_node()));
}

// ---- Quoted code ------------------------------------------------------------

// The first token whose text is `text`.
cst::CstToken token_with_text(CstNode root, std::string_view text) {
  // Preorder visits tokens in source order, so a text that occurs twice gives its first
  // occurrence; in `f(function() quote(g(h)))` the token `f` is the callee. The whole text must be
  // equal, so `b` does not match `base`. Without a match the returned token is empty, which the
  // caller asserts against.
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token && event.element.text() == text) {
      return event.element.as_token();
    }
  }
  return {};
}

TEST(AstQuoting, QuotingCallsHaveTheirKind) {
  const std::pair<std::string_view, QuotingKind> kinds[] = {
      {"quote", QuotingKind::Plain},      {"substitute", QuotingKind::Plain},
      {"expression", QuotingKind::Plain}, {"alist", QuotingKind::Plain},
      {"bquote", QuotingKind::Bquote},    {"quo", QuotingKind::Rlang},
      {"quos", QuotingKind::Rlang},       {"expr", QuotingKind::Rlang},
      {"exprs", QuotingKind::Rlang}};
  for (const auto &[name, kind] : kinds) {
    EXPECT_EQ(quoting_call_kind(name), kind) << name;
  }
  // Lookup is exact and case-sensitive. `enquo` is no quoting call, since it captures the argument
  // of the function around it; that case is covered by the capturing functions below.
  for (const std::string_view name : {"enquo", "Quote", "evalq", "list", "quote2", ""}) {
    EXPECT_EQ(quoting_call_kind(name), std::nullopt) << name;
  }
}

// Legend: the source, the text of a token in it, and whether that token is
// in quoted code.
TEST(AstQuoting, RegionsAreQuotingCallArgumentsFormulasAndCapturingCalls) {
  // A quoting call quotes its arguments and not its own name, and everything nested inside them is
  // quoted too, including `v` within `.()` of a bquote. Both sides of a formula count. A callee
  // written as a string or reached through `$` does not quote.
  const struct {
    std::string_view source;
    std::string_view token;
    bool quoted;
  } cases[] = {
      {"quote(for (x in y) NULL)", "NULL", true},
      {"quote(a)", "quote", false},
      {"base::quote(if (a) b)", "b", true},
      {"rlang::expr(f(x))", "x", true},
      {"bquote(.(v) + 1)", "v", true},
      {"alist(x = , y = z)", "z", true},
      {"expression(a, b)", "b", true},
      {"y ~ x + z", "z", true},
      {"y ~ x", "y", true},
      {"~ function() { 1 }", "1", true},
      {"f(function() quote(g(h)))", "h", true},
      {"f(function() quote(g(h)))", "f", false},
      {"list(a, b)", "b", false},
      {"\"quote\"(a)", "a", false},
      {"x$quote(a)", "a", false},
      // Functions of the file that capture their arguments' code.
      {"f <- function(x) substitute(x)\nf(if (a) b)", "b", true},
      {"f <- function(...) match.call()\nf(k)", "k", true},
      {"f <- function(x) rlang::enquo(x)\nf(k)", "k", true},
      {"f <- function(x) x\nf(if (a) b)", "b", false},
      {"f <- function(x) substitute(x)\ng(k)", "k", false},
  };
  for (const auto &c : cases) {
    const cst::ParseResult parsed = parse_text(c.source);
    // Built from the root because a call's arguments may be quoted on account of a function
    // defined elsewhere in the file: `f(k)` is quoted when `f` captures, while `g(k)` beside the
    // same definition is not.
    const QuotedCode quoted = QuotedCode::of_file(parsed.root());
    const cst::CstToken token = token_with_text(parsed.root(), c.token);
    ASSERT_TRUE(token) << c.source;
    EXPECT_EQ(quoted.contains(token), c.quoted) << c.source << " at " << c.token;
  }
}

// `k` is left out because its substitute() sits in a nested function, `g` because it captures
// nothing, and the top-level substitute() because it belongs to no function.
TEST(AstQuoting, CapturingFunctionsAreThoseWhoseOwnBodyCaptures) {
  const cst::ParseResult parsed = parse_text("h <- function(...) match.call()\n"
                                             "f <- function(x) { y <- substitute(x); y }\n"
                                             "g <- function(y) y\n"
                                             "k <- function(z) function() substitute(z)\n"
                                             "f <- function(x) sys.call()\n"
                                             "substitute(w)\n");
  const std::vector<std::string_view> found = argument_capturing_functions(parsed.root());
  // `h` is defined first but listed second, and `f`, defined twice with a capturing body, appears
  // once.
  EXPECT_EQ(found, (std::vector<std::string_view>{"f", "h"}));
  EXPECT_TRUE(argument_capturing_functions(parse_text("f <- function(x) x\n").root()).empty());
}

} // namespace
} // namespace orvex::ast
