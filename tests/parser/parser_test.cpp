// The R parser on the edge cases of its grammar: tree shapes, where trivia
// lands, and every diagnostic with its span. The tree dumps of whole files
// are golden tests (golden_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "tests/parser/parser_test_support.hpp"

namespace orvex::parser {
namespace {

using testing::messages;
using testing::parse_text;
using testing::shape;

// One row of the grammar table that `ParseTable` runs: `text` is parsed once, and the result is
// held against `tree`, `messages` and the text itself. The rows are aggregates filled by position,
// so a new field belongs at the end or every row must change. A row with an empty `messages` list
// is a claim too: that input must parse without a single diagnostic.
struct ParseCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters, digits and underscores; googletest stops the program at registration on a duplicate
  // or a malformed name.
  const char *name;
  // The rows build this from a string literal, which ends at its first NUL byte, so a text with a
  // real NUL inside cannot be written this way. The `nul_escape_span` row holds the characters of
  // an escape, a backslash followed by `x001`, and not the byte.
  std::string text;
  // Compared as one exact string. A node that covers no bytes is still written, with empty
  // brackets: `if (a)` gives `IF_EXPR[if _ ( a ) ERROR[]]`, where the empty ERROR stands for the
  // absent body. A token that holds a line break inside, such as an unterminated string, appears
  // with that break as it is, not as `nl`.
  std::string tree;                  // `shape` of the root's children
  // Offsets count bytes from 0 and the end is exclusive: in `x <- "a\x001"` the span 7..11 covers
  // the four bytes of `\x00` and leaves out the digit 1. The order is the order of the parser's
  // error list, which need not follow the text: `f(x <- )` lists the missing right-hand side at
  // 4..6 before the unclosed parenthesis at 1..2.
  std::vector<std::string> messages; // "message@start..end" in order
};

// Legend: `tree` writes a node as KIND[children] and a token as its text,
// whitespace as `_` and line breaks as `nl`. Every case also checks that the
// tree gives back the input.
const ParseCase kCases[] = {
    {"empty", "", "", {}},
    {"separator_missing", "x y", "x _ y", {"expected a newline or ';' between statements@2..3"}},
    {"separator_semicolon", "x; y", "x ; _ y", {}},
    {"separator_newline", "x\ny", "x nl y", {}},
    {"separator_after_comment", "x # note\ny", "x _ # note nl y", {}},
    {"empty_arguments_then_separator",
     "f(,,) g",
     "CALL_EXPR[f ( ARG_LIST[ARG[] , ARG[] ,] )] _ g",
     {"expected a newline or ';' between statements@6..7"}},
    {"stray_paren_top_level", ") x", ") _ x", {"unexpected ')'@0..1"}},
    // A quote never closed runs to the end of the text; the error stands on
    // the opening quote, as R refuses the file.
    {"unterminated_string",
     "x <- \"abc",
     "ASSIGNMENT_EXPR[x _ <- _ \"abc]",
     {"unterminated string@5..6"}},
    {"unterminated_single_quoted_string",
     "f('a\n)",
     "CALL_EXPR[f ( ARG_LIST[ARG['a\n)]]]",
     {"unterminated string@2..3"}},
    {"unterminated_backquoted_name", "`a b", "`a b", {"unterminated string@0..1"}},
    {"unterminated_raw_string", "r\"(abc", "r \"(abc", {"unterminated string@1..2"}},
    {"closed_escaped_quote", "\"a\\\"\"", "\"a\\\"\"", {}},
    {"stray_paren_in_block", "{ ) }", "BLOCK_EXPR[{ _ ) _ }]", {"unexpected ')'@2..3"}},
    {"unclosed_block", "{ x", "BLOCK_EXPR[{ _ x]", {"expected '}' to close block@0..1"}},
    {"block_in_parens_keeps_newlines",
     "({ a\n b })",
     "PAREN_EXPR[( BLOCK_EXPR[{ _ a nl _ b _ }] )]",
     {}},
    {"bracket_split_single",
     "x[y[1]]",
     "SUBSET_EXPR[x [ ARG_LIST[ARG[SUBSET_EXPR[y [ ARG_LIST[ARG[1]] ]]]] ]]",
     {}},
    {"bracket_double_kept", "x[[1]]", "SUBSET2_EXPR[x [[ ARG_LIST[ARG[1]] ]]]", {}},
    {"bracket_split_mixed",
     "x[[y[1]]]",
     "SUBSET2_EXPR[x [[ ARG_LIST[ARG[SUBSET_EXPR[y [ ARG_LIST[ARG[1]] ]]]] ]]]",
     {}},
    {"bracket_stray_double", "x]]", "x ]]", {"unexpected ']]'@1..3"}},
    {"bracket_stray_double_split",
     "a[1]; x]]",
     "SUBSET_EXPR[a [ ARG_LIST[ARG[1]] ]] ; _ x ] ]",
     {"unexpected ']'@7..8", "unexpected ']'@8..9"}},
    {"roxygen_before_code",
     "#' Title\n#' @export\nf <- 1",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ Title nl]] ROXYGEN_SECTION[#' _ "
     "ROXYGEN_TAG[@ export]]] nl ASSIGNMENT_EXPR[f _ <- _ 1]",
     {}},
    {"roxygen_block_spans_comment_lines",
     "#' a\n# plain\n#' b\n\n#' c",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ a nl # plain nl #' _ b]]] nl nl "
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ c]]]",
     {}},
    {"plain_comment_top_level", "# note\nx", "# note nl x", {}},
    {"binary_across_newline", "a -\n b", "BINARY_EXPR[a _ - nl _ b]", {}},
    {"unary_on_next_line", "a\n- b", "a nl UNARY_EXPR[- _ b]", {}},
    {"binary_newline_in_parens", "(a\n- b)", "PAREN_EXPR[( BINARY_EXPR[a nl - _ b] )]", {}},
    {"binary_comment_in_parens",
     "(a # note\n + b)",
     "PAREN_EXPR[( BINARY_EXPR[a _ # note nl _ + _ b] )]",
     {}},
    {"call_across_newline_top", "f\n(x)", "f nl PAREN_EXPR[( x )]", {}},
    {"call_across_newline_in_call",
     "g(f\n(x))",
     "CALL_EXPR[g ( ARG_LIST[ARG[CALL_EXPR[f nl ( ARG_LIST[ARG[x]] )]]] )]",
     {}},
    {"call_with_space", "f (x)", "CALL_EXPR[f _ ( ARG_LIST[ARG[x]] )]", {}},
    {"right_assoc_assign",
     "x <- y <- z",
     "ASSIGNMENT_EXPR[x _ <- _ ASSIGNMENT_EXPR[y _ <- _ z]]",
     {}},
    {"left_assoc_minus", "a - b - c", "BINARY_EXPR[BINARY_EXPR[a _ - _ b] _ - _ c]", {}},
    {"right_assoc_caret", "a ^ b ^ c", "BINARY_EXPR[a _ ^ _ BINARY_EXPR[b _ ^ _ c]]", {}},
    {"left_assoc_tilde", "a ~ b ~ c", "BINARY_EXPR[BINARY_EXPR[a _ ~ _ b] _ ~ _ c]", {}},
    // `=` binds less tightly than `<-`, as in R, which then looks for a
    // function `<-<-` to assign 5 to `x <- y`.
    {"assign_eq_over_assign",
     "x <- y = 5",
     "ASSIGNMENT_EXPR[ASSIGNMENT_EXPR[x _ <- _ y] _ = _ 5]",
     {}},
    {"assign_eq_under_assign",
     "x = y <- 5",
     "ASSIGNMENT_EXPR[x _ = _ ASSIGNMENT_EXPR[y _ <- _ 5]]",
     {}},
    {"left_assoc_right_assign",
     "a -> b -> c",
     "ASSIGNMENT_EXPR[ASSIGNMENT_EXPR[a _ -> _ b] _ -> _ c]",
     {}},
    {"right_assign_over_left_assign",
     "a -> b <- c",
     "ASSIGNMENT_EXPR[ASSIGNMENT_EXPR[a _ -> _ b] _ <- _ c]",
     {}},
    {"unary_minus_power", "-x^2", "UNARY_EXPR[- BINARY_EXPR[x ^ 2]]", {}},
    {"unary_minus_colon", "-a:b", "BINARY_EXPR[UNARY_EXPR[- a] : b]", {}},
    {"bang_comparison", "!a == b", "UNARY_EXPR[! BINARY_EXPR[a _ == _ b]]", {}},
    {"unary_over_subset_of_call",
     "-f(x)[1]",
     "UNARY_EXPR[- SUBSET_EXPR[CALL_EXPR[f ( ARG_LIST[ARG[x]] )] [ ARG_LIST[ARG[1]] ]]]",
     {}},
    {"question_lowest", "a + b ? c", "BINARY_EXPR[BINARY_EXPR[a _ + _ b] _ ? _ c]", {}},
    {"question_prefix", "?a", "UNARY_EXPR[? a]", {}},
    // `?` binds less tightly than the keyword constructs: their bodies stop
    // before it, and a `?` after a body leaves no `if` for an `else`.
    {"question_after_if_body",
     "x <- if (a) b ? c",
     "BINARY_EXPR[ASSIGNMENT_EXPR[x _ <- _ IF_EXPR[if _ ( a ) _ b]] _ ? _ c]",
     {}},
    {"question_between_if_and_else",
     "if (a) b ? c else d",
     "BINARY_EXPR[IF_EXPR[if _ ( a ) _ b] _ ? _ c] _ else _ d",
     {"unexpected 'else'@13..17"}},
    {"question_after_function_body",
     "\\(x) x ? y",
     "BINARY_EXPR[FUNCTION_EXPR[\\ ( x ) _ x] _ ? _ y]",
     {}},
    {"question_after_loop_in_parens",
     "(while (a) b\n? c)",
     "PAREN_EXPR[( BINARY_EXPR[WHILE_EXPR[while _ ( a ) _ b] nl ? _ c] )]",
     {}},
    {"question_prefix_takes_assignment",
     "?x <- y",
     "UNARY_EXPR[? ASSIGNMENT_EXPR[x _ <- _ y]]",
     {}},
    {"question_prefix_takes_equals_in_argument",
     "f(?a = b)",
     "CALL_EXPR[f ( ARG_LIST[ARG[UNARY_EXPR[? ASSIGNMENT_EXPR[a _ = _ b]]]] )]",
     {}},
    {"question_takes_assignment",
     "a ? b -> c",
     "BINARY_EXPR[a _ ? _ ASSIGNMENT_EXPR[b _ -> _ c]]",
     {}},
    // Inside brackets the body of a loop and an else branch read on across
    // a line break; the body of an `if` without `else` does not.
    {"loop_body_across_line_in_parens",
     "(for (i in x) a\n+ b)",
     "PAREN_EXPR[( FOR_EXPR[for _ ( i _ in _ x ) _ BINARY_EXPR[a nl + _ b]] )]",
     {}},
    {"else_branch_across_line_in_call",
     "f(if (a) b else c\n+ d)",
     "CALL_EXPR[f ( ARG_LIST[ARG[IF_EXPR[if _ ( a ) _ b _ else _ BINARY_EXPR[c nl + _ d]]]] )]",
     {}},
    {"no_operator_after_open_if_in_parens",
     "(x + if (a) b\n+ c)",
     "BINARY_EXPR[PAREN_EXPR[( BINARY_EXPR[x _ + _ IF_EXPR[if _ ( a ) _ b]] nl] + _ c] )",
     {"expected ')'@0..1", "unexpected ')'@17..18"}},
    {"question_in_argument",
     "f(a = b ? c)",
     "CALL_EXPR[f ( ARG_LIST[ARG[a _ = _ BINARY_EXPR[b _ ? _ c]]] )]",
     {}},
    {"dollar_call", "a$b(c)", "CALL_EXPR[BINARY_EXPR[a $ b] ( ARG_LIST[ARG[c]] )]", {}},
    {"namespace_call_space",
     "pkg::fun (x)",
     "CALL_EXPR[BINARY_EXPR[pkg :: fun] _ ( ARG_LIST[ARG[x]] )]",
     {}},
    {"call_dollar_chain",
     "x$f(1)$g",
     "BINARY_EXPR[CALL_EXPR[BINARY_EXPR[x $ f] ( ARG_LIST[ARG[1]] )] $ g]",
     {}},
    {"super_assign_right", "x ->> y", "ASSIGNMENT_EXPR[x _ ->> _ y]", {}},
    {"walrus", "a := b", "ASSIGNMENT_EXPR[a _ := _ b]", {}},
    {"if_body_takes_operator",
     "if (a) b else c + 1",
     "IF_EXPR[if _ ( a ) _ b _ else _ BINARY_EXPR[c _ + _ 1]]",
     {}},
    {"if_in_parens_newline",
     "(if (a) b\n + 1)",
     "BINARY_EXPR[PAREN_EXPR[( IF_EXPR[if _ ( a ) _ b] nl _] + _ 1] )",
     {"expected ')'@0..1", "unexpected ')'@14..15"}},
    {"call_empty", "f()", "CALL_EXPR[f ( ARG_LIST[] )]", {}},
    {"call_empty_argument", "f(,)", "CALL_EXPR[f ( ARG_LIST[ARG[] ,] )]", {}},
    {"call_trailing_comma", "f(a, )", "CALL_EXPR[f ( ARG_LIST[ARG[a] , _] )]", {}},
    {"named_empty_value", "f(a = )", "CALL_EXPR[f ( ARG_LIST[ARG[a _ = _]] )]", {}},
    {"named_argument", "f(a = 1, b)", "CALL_EXPR[f ( ARG_LIST[ARG[a _ = _ 1] , _ ARG[b]] )]", {}},
    {"string_name", "f(\"a\" = 1)", "CALL_EXPR[f ( ARG_LIST[ARG[\"a\" _ = _ 1]] )]", {}},
    {"missing_comma",
     "f(a b)",
     "CALL_EXPR[f ( ARG_LIST[ARG[a] _ ARG[b]] )]",
     {"expected ',' between arguments@4..5"}},
    {"missing_comma_newline",
     "f(a\n b)",
     "CALL_EXPR[f ( ARG_LIST[ARG[a] nl _ ARG[b]] )]",
     {"expected ',' between arguments@5..6"}},
    {"comment_argument",
     "f(a, # note\n b)",
     "CALL_EXPR[f ( ARG_LIST[ARG[a] , _ ARG[# note] nl _ ARG[b]] )]",
     {}},
    {"comment_argument_needs_comma",
     "f(a # c\nb)",
     "CALL_EXPR[f ( ARG_LIST[ARG[a] _ ARG[# c] nl ARG[b]] )]",
     {"expected ',' between arguments@8..9"}},
    {"comment_before_comma",
     "f(a # c\n, b)",
     "CALL_EXPR[f ( ARG_LIST[ARG[a] _ ARG[# c] nl , _ ARG[b]] )]",
     {}},
    // A `#'` line after an argument's code is a comment, as R reads it;
    // where an argument starts it documents the argument after it.
    {"roxygen_line_after_argument",
     "f(a #' x\n, b)",
     "CALL_EXPR[f ( ARG_LIST[ARG[a] _ ARG[#' x] nl , _ ARG[b]] )]",
     {}},
    {"roxygen_argument",
     "f(a,\n#' x\nb)",
     "CALL_EXPR[f ( ARG_LIST[ARG[a] , nl ARG[ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ "
     "x]]]] nl ARG[b]] )]",
     {}},
    {"assignment_missing_rhs_in_call",
     "f(x <- )",
     "CALL_EXPR[f ( ARG_LIST[ARG[ERROR[x _ <- _ )]]]]",
     {"expected assignment right-hand side@4..6", "expected ')' to close function call@1..2"}},
    {"unclosed_call",
     "f(a, b",
     "CALL_EXPR[f ( ARG_LIST[ARG[a] , _ ARG[b]]]",
     {"expected ')' to close function call@1..2"}},
    {"subset_leading_empty", "x[, 1]", "SUBSET_EXPR[x [ ARG_LIST[ARG[] , _ ARG[1]] ]]", {}},
    {"subset_empty", "x[]", "SUBSET_EXPR[x [ ARG_LIST[] ]]", {}},
    {"subset2_empty", "x[[]]", "SUBSET2_EXPR[x [[ ARG_LIST[] ]]]", {}},
    {"subset2_unclosed",
     "x[[1]",
     "SUBSET2_EXPR[x [[ ARG_LIST[ARG[1] ARG[]]]]",
     {"expected ',' between subset arguments@4..5",
      "expected closing bracket in subset expression@1..3"}},
    {"subset_unclosed_after_double",
     "x[a[[1]]",
     "SUBSET_EXPR[x [ ARG_LIST[ARG[SUBSET2_EXPR[a [[ ARG_LIST[ARG[1]] ]]]]]]",
     {"expected closing bracket in subset expression@1..2"}},
    {"subset_missing_comma",
     "x[a b]",
     "SUBSET_EXPR[x [ ARG_LIST[ARG[a] _ ARG[b]] ]]",
     {"expected ',' between subset arguments@4..5"}},
    {"subset2_closed_by_split_brackets",
     "a[[2] ]",
     "SUBSET2_EXPR[a [[ ARG_LIST[ARG[2]] ] _ ]]",
     {}},
    {"subset2_split_brackets_around_a_comment",
     "a[[2]\n# c\n]",
     "SUBSET2_EXPR[a [[ ARG_LIST[ARG[2]] ] nl # c nl ]]",
     {}},
    {"subset2_split_brackets_nested",
     "x[[y[[1] ]] ]",
     "SUBSET2_EXPR[x [[ ARG_LIST[ARG[SUBSET2_EXPR[y [[ ARG_LIST[ARG[1]] ] _ ]]]] ] _ ]]",
     {}},
    {"subset2_split_brackets_one_too_many",
     "a[[1]] ]",
     "SUBSET2_EXPR[a [[ ARG_LIST[ARG[1]] ]]] _ ]",
     {"unexpected ']'@7..8"}},
    {"subset2_half_closed_then_subset",
     "a[[1][2]]",
     "SUBSET2_EXPR[a [[ ARG_LIST[ARG[1] ARG[]] ARG[[] ARG[2]] ] ]]",
     {"expected ',' between subset arguments@4..5", "expected ',' between subset arguments@5..6",
      "expected ',' between subset arguments@6..7"}},
    {"nul_escape_span",
     "x <- \"a\\x001\"",
     "ASSIGNMENT_EXPR[x _ <- _ \"a\\x001\"]",
     {"nul character not allowed@7..11"}},
    {"stray_bracket_argument",
     "f(])",
     "CALL_EXPR[f ( ARG_LIST[ARG[]]] )]",
     {"unexpected ']'@2..3"}},
    {"stray_brace_argument", "f(})", "CALL_EXPR[f ( ARG_LIST[ARG[}]] )]", {"unexpected '}'@2..3"}},
    {"binary_missing_rhs",
     "a + ",
     "ERROR[a _ + _]",
     {"expected right-hand side for binary operator@2..3"}},
    {"operator_at_start",
     "* 2\nx",
     "ERROR[* _ 2 nl] x",
     {"unexpected operator at expression start@0..1"}},
    {"paren_empty", "()", "ERROR[( )]", {"expected expression after '('@0..1"}},
    {"paren_unclosed", "(1", "PAREN_EXPR[( 1]", {"expected ')'@0..1"}},
    {"unary_missing_operand", "-", "ERROR[-]", {"expected operand for unary operator@0..1"}},
    {"unary_comment_then_operand", "- # c\n1", "UNARY_EXPR[- _ # c nl 1]", {}},
    {"assign_unary_comment_operand",
     "x <- - # c\n1",
     "ASSIGNMENT_EXPR[x _ <- _ UNARY_EXPR[- _ # c nl 1]]",
     {}},
    {"namespace_chain",
     "a::b::c",
     "BINARY_EXPR[BINARY_EXPR[a :: b] :: c]",
     {"namespace operator chaining is not allowed@4..6"}},
    {"namespace_call_lhs",
     "f()::x",
     "BINARY_EXPR[CALL_EXPR[f ( ARG_LIST[] )] :: x]",
     {"namespace operator requires a package name on the left-hand side@3..5"}},
    {"namespace_block_rhs",
     "pkg::{x}",
     "BINARY_EXPR[pkg :: BLOCK_EXPR[{ x }]]",
     {"namespace operator requires an identifier on the right-hand side@3..5"}},
    {"namespace_number_rhs",
     "pkg::1",
     "BINARY_EXPR[pkg :: 1]",
     {"namespace operator requires an identifier on the right-hand side@3..5"}},
    {"namespace_constant_rhs",
     "pkg::TRUE",
     "BINARY_EXPR[pkg :: TRUE]",
     {"namespace operator requires an identifier on the right-hand side@3..5"}},
    {"namespace_string_rhs", "pkg::\"f\"", "BINARY_EXPR[pkg :: \"f\"]", {}},
    {"namespace_paren_rhs", "pkg::(x)", "BINARY_EXPR[pkg :: PAREN_EXPR[( x )]]", {}},
    {"dollar_number", "x$1", "BINARY_EXPR[x $ 1]", {}},
    {"pipe_return",
     "x |> return()",
     "BINARY_EXPR[x _ |> _ CALL_EXPR[return ( ARG_LIST[] )]]",
     {"function 'return' not supported in RHS call of a pipe@5..11"}},
    {"pipe_backquoted_return",
     "x |> `return`()",
     "BINARY_EXPR[x _ |> _ CALL_EXPR[`return` ( ARG_LIST[] )]]",
     {"function 'return' not supported in RHS call of a pipe@5..13"}},
    {"pipe_escaped_return",
     "x |> `r\\x65t\\165rn`()",
     "BINARY_EXPR[x _ |> _ CALL_EXPR[`r\\x65t\\165rn` ( ARG_LIST[] )]]",
     {"function 'return' not supported in RHS call of a pipe@5..19"}},
    {"pipe_other_escape_is_no_return",
     "x |> `r\\eturn`()",
     "BINARY_EXPR[x _ |> _ CALL_EXPR[`r\\eturn` ( ARG_LIST[] )]]",
     {}},
    {"pipe_namespaced_return",
     "x |> base::return()",
     "BINARY_EXPR[x _ |> _ CALL_EXPR[BINARY_EXPR[base :: return] ( ARG_LIST[] )]]",
     {}},
    {"pipe_call", "x |> f()", "BINARY_EXPR[x _ |> _ CALL_EXPR[f ( ARG_LIST[] )]]", {}},
    {"dollar_keyword",
     "x$if",
     "ERROR[x $ if]",
     {"expected right-hand side for binary operator@1..2"}},
    {"if_else", "if (a) b else c", "IF_EXPR[if _ ( a ) _ b _ else _ c]", {}},
    {"if_else_next_line", "if (a) b\nelse c", "IF_EXPR[if _ ( a ) _ b nl else _ c]", {}},
    {"if_else_after_blank_and_comment",
     "if (a) b\n\n# c\nelse c",
     "IF_EXPR[if _ ( a ) _ b nl nl # c nl else _ c]",
     {}},
    {"if_then_statement", "if (a) b\nx", "IF_EXPR[if _ ( a ) _ b] nl x", {}},
    {"else_if",
     "if (a) b else if (c) d else e",
     "IF_EXPR[if _ ( a ) _ b _ else _ IF_EXPR[if _ ( c ) _ d _ else _ e]]",
     {}},
    {"if_without_paren", "if a b", "IF_EXPR[if _ a _ b]", {"expected '(' after 'if'@0..2"}},
    {"if_unclosed_condition",
     "if (a b",
     "IF_EXPR[if _ ( a _ b]",
     {"expected ')' after if condition@0..2"}},
    {"if_empty_condition",
     "if ( ) x",
     "IF_EXPR[if _ ( _ ERROR[] ) _ x]",
     {"expected condition expression after 'if'@0..2"}},
    {"if_missing_body",
     "if (a)",
     "IF_EXPR[if _ ( a ) ERROR[]]",
     {"expected expression after if condition@0..2"}},
    {"if_missing_body_comment",
     "if (a) # note",
     "IF_EXPR[if _ ( a ) _ ERROR[]] # note",
     {"expected expression after if condition@0..2"}},
    {"if_missing_else_branch",
     "if (a) b else",
     "IF_EXPR[if _ ( a ) _ b _ else ERROR[]]",
     {"expected expression after 'else'@9..13"}},
    {"if_else_comment_no_branch",
     "if (a) b else # c",
     "IF_EXPR[if _ ( a ) _ b _ else _ # c ERROR[]]",
     {"expected expression after 'else'@9..13"}},
    {"repeat_comment_is_no_body",
     "repeat # note",
     "REPEAT_EXPR[repeat _ ERROR[]] # note",
     {"expected expression after 'repeat'@0..6"}},
    {"repeat_body",
     "repeat {\n  break\n}",
     "REPEAT_EXPR[repeat _ BLOCK_EXPR[{ nl _ break nl }]]",
     {}},
    {"for_loop", "for (i in 1:10) x", "FOR_EXPR[for _ ( i _ in _ BINARY_EXPR[1 : 10] ) _ x]", {}},
    {"for_without_paren",
     "for i in x y",
     "FOR_EXPR[for _ i _ in _ x _ y]",
     {"expected '(' after 'for'@0..3"}},
    {"for_bad_variable",
     "for (1 in x) y",
     "FOR_EXPR[for _ ( ERROR[] ERROR[] 1 ERROR[] _ ERROR[]] in _ x ) _ y",
     {"expected loop variable after '(' in 'for'@0..3", "expected expression after for clause@0..3",
      "unexpected 'in'@7..9", "unexpected ')'@11..12"}},
    {"for_missing_in",
     "for (i x) y",
     "FOR_EXPR[for _ ( i _ ERROR[] x ) _ y]",
     {"expected 'in' after for variable@0..3"}},
    {"for_missing_sequence",
     "for (i in ) y",
     "FOR_EXPR[for _ ( i _ in _ ERROR[] ) _ y]",
     {"expected sequence expression after 'in'@0..3"}},
    {"for_unclosed",
     "for (i in x y",
     "FOR_EXPR[for _ ( i _ in _ x ERROR[] _ y]",
     {"expected ')' after for clause@0..3"}},
    {"for_comment_is_no_body",
     "for (i in x) # c",
     "FOR_EXPR[for _ ( i _ in _ x ) _ ERROR[]] # c",
     {"expected expression after for clause@0..3"}},
    {"while_loop", "while (x) y", "WHILE_EXPR[while _ ( x ) _ y]", {}},
    {"while_unclosed",
     "while (x y",
     "WHILE_EXPR[while _ ( x ERROR[] _ y]",
     {"expected ')' after while condition@0..5"}},
    {"while_comment_is_no_body",
     "while (x) # c",
     "WHILE_EXPR[while _ ( x ) _ ERROR[]] # c",
     {"expected expression after while condition@0..5"}},
    {"function_in_call_continues",
     "f(function(x) x\n + 1)",
     "CALL_EXPR[f ( ARG_LIST[ARG[FUNCTION_EXPR[function ( x ) _ BINARY_EXPR[x nl _ + _ 1]]]] )]",
     {}},
    {"function_top_level_ends",
     "function(x) x\n+ 1",
     "FUNCTION_EXPR[function ( x ) _ x] nl UNARY_EXPR[+ _ 1]",
     {}},
    {"lambda", "\\(x) x + 1", "FUNCTION_EXPR[\\ ( x ) _ BINARY_EXPR[x _ + _ 1]]", {}},
    {"lambda_without_paren", "\\ x", "FUNCTION_EXPR[\\ _ x]", {"expected '(' after function@0..1"}},
    {"function_parameters",
     "function(a, b = 2, ...) NULL",
     "FUNCTION_EXPR[function ( a , _ b _ = _ 2 , _ ... ) _ NULL]",
     {}},
    {"function_missing_comma",
     "function(a b) 1",
     "FUNCTION_EXPR[function ( a _ b ) _ 1]",
     {"expected ',' between function parameters@11..12"}},
    {"function_trailing_comma",
     "function(a,) 1",
     "FUNCTION_EXPR[function ( a , ) _ 1]",
     {"expected a function parameter name@11..12"}},
    {"function_leading_comma",
     "function(,a) 1",
     "FUNCTION_EXPR[function ( , a ) _ 1]",
     {"expected a function parameter name@9..10"}},
    {"function_reserved_constant",
     "function(TRUE) 1",
     "FUNCTION_EXPR[function ( TRUE ) _ 1]",
     {"expected a function parameter name@9..13"}},
    {"function_reserved_next",
     "function(next) 1",
     "FUNCTION_EXPR[function ( next ) _ 1]",
     {"expected a function parameter name@9..13"}},
    {"function_backquoted_reserved",
     "function(`TRUE`) 1",
     "FUNCTION_EXPR[function ( `TRUE` ) _ 1]",
     {}},
    {"function_missing_default",
     "function(a = ) 1",
     "FUNCTION_EXPR[function ( a _ = _ ) _ 1]",
     {"expected a default value after '='@11..12"}},
    {"function_missing_body",
     "function()",
     "FUNCTION_EXPR[function ( ) ERROR[]]",
     {"expected expression after function parameters@0..8"}},
    {"function_unclosed_parameters",
     "function(a, b\na + b",
     "FUNCTION_EXPR[function ( a , _ b ERROR[] nl BINARY_EXPR[a _ + _ b]]",
     {"expected ')' after function parameters@0..8"}},
    {"function_string_parameter",
     "function(\"a\") 1",
     "FUNCTION_EXPR[function ( \"a\" ) _ 1]",
     {"expected a function parameter name@9..12"}},
    {"function_comment_in_parameters",
     "function(a, # first\n b) a",
     "FUNCTION_EXPR[function ( a , _ # first nl _ b ) _ a]",
     {}},
    {"function_default_unary_recovery",
     "function(x = -) 1",
     "FUNCTION_EXPR[function ( x _ = _ ERROR[-] ) _ 1]",
     {"expected operand for unary operator@13..14"}},
    {"function_default_subset_recovery",
     "function(a = x[) b",
     "FUNCTION_EXPR[function ( a _ = _ SUBSET_EXPR[x [ ARG_LIST[]] ) _ b]",
     {"expected closing bracket in subset expression@14..15"}},
    {"function_default_block_recovery",
     "function(a = {b) x",
     "FUNCTION_EXPR[function ( a _ = _ BLOCK_EXPR[{ b] ) _ x]",
     {"expected '}' to close block@13..14"}},
    {"function_default_binary_recovery",
     "function(a = b +) c",
     "FUNCTION_EXPR[function ( a _ = _ ERROR[b _ +] ) _ c]",
     {"expected right-hand side for binary operator@15..16"}},
    {"block_statements",
     "{\n  a <- 1; b\n  c\n}",
     "BLOCK_EXPR[{ nl _ ASSIGNMENT_EXPR[a _ <- _ 1] ; _ b nl _ c nl }]",
     {}},
    {"block_missing_separator",
     "{ a b }",
     "BLOCK_EXPR[{ _ a _ b _ }]",
     {"expected a newline or ';' between statements@4..5"}},
    {"block_else_stray", "{ else }", "BLOCK_EXPR[{ _ else _ }]", {"unexpected 'else'@2..6"}},
    {"top_level_else", "else", "else", {"unexpected 'else'@0..4"}},
    {"top_level_in", "x in y", "x _ in _ y", {"unexpected 'in'@2..4"}},
    {"error_token_statement", "\x01 x", "\x01 _ x", {"unexpected '\x01'@0..1"}},
};

// Adds nothing to the googletest base; it exists to tie the `ParseCase` parameter type to a suite
// name, which the test body and the instantiation below must both use.
class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Runs once for each row of `kCases`. The three checks are EXPECTs, so a row with a wrong tree
// still reports its messages and its round trip, which helps to tell a changed tree shape from
// lost text.
TEST_P(ParseTable, GivesTheTreeAndMessages) {
  // A reference into the parameter that googletest keeps for the whole test, so `c.text` outlives
  // the parse result made from it.
  const ParseCase &c = GetParam();
  const cst::ParseResult result = parse_text(c.text);
  // Catches changes in nesting and in where trivia lands: moving one line break from inside a node
  // to beside it changes the string, as in `a -\n b` against `a\n- b`.
  EXPECT_EQ(shape(result.root()), c.tree);
  // Compares whole lists, so an extra, missing or reordered message fails, and so does a span that
  // is off by one byte.
  EXPECT_EQ(messages(result), c.messages);
  // `check_tree` gives back a description of what is wrong, or an empty string; comparing with ""
  // puts that description in the failure output. The check is needed beside `shape`, which writes
  // a run of blanks as a single `_`: the two-space indent in `{\n  break\n}` and a one-space
  // indent look the same there, while this call also gets the source text to compare with.
  EXPECT_EQ(testing::check_tree(c.text, result), "");
}

// The lambda replaces googletest's default numeric suffixes with the row's name, so a failure
// reads `Parser/ParseTable.GivesTheTreeAndMessages/empty` and one row can be picked with a filter.
// It takes `case_info` as `auto` because the type is googletest's own wrapper, whose `param`
// member is the row.
INSTANTIATE_TEST_SUITE_P(Parser, ParseTable, ::testing::ValuesIn(kCases),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// The table has an `empty` row as well, but its `tree` string describes the root's children and
// says nothing of the root. This test looks at the root node directly: it must exist with its own
// kind and a zero-width span even when there is nothing to parse.
TEST(Parser, EmptyTextGivesAChildlessRoot) {
  const cst::ParseResult result = parse_text("");
  EXPECT_EQ(result.root().kind(), cst::CstKind::ROOT);
  EXPECT_EQ(result.root().child_count(), 0U);
  // The parentheses around the expected span are needed: the preprocessor does not treat braces as
  // grouping, so without them the comma in `{0, 0}` would split the macro's arguments.
  EXPECT_EQ(result.root().span(), (cst::TextSpan{0, 0}));
  EXPECT_TRUE(result.errors.empty());
}

// Each input is awkward for a different reason: Windows line endings, a call never closed, a quote
// that runs over a line break, closing brackets with no opener, roxygen lines with Windows
// endings, and a UTF-8 byte order mark followed by control characters. Several of them also
// produce diagnostics in the table above, for example `f(a, b`; here the messages are ignored and
// just the text counts.
TEST(Parser, ReconstructTextGivesBackAnyInput) {
  const std::string inputs[] = {"x <- 1\r\ny <- 2\r\n",
                                "f(a, b",
                                "'unterminated\n x",
                                "{ ) ] }",
                                "#' @param x\r\n#' y\r\nf <- function(x) x",
                                "\xEF\xBB\xBF\v\x01"};
  for (const std::string &input : inputs) {
    // The comparison is byte for byte, so turning `\r\n` into `\n`, dropping the byte order mark
    // or skipping an unknown character would all fail. Both strings are printed on a mismatch, so
    // the input needs no extra label.
    EXPECT_EQ(core::reconstruct_text(input), input);
  }
}

// Pins down the difference between two predicates: `is_reserved_constant` accepts words that stand
// for a value, while `is_reserved_word` also accepts control words such as `next`. Both kinds are
// refused as parameter names in the table above, where `function(TRUE) 1` and `function(next) 1`
// get the same message.
TEST(Parser, ReservedConstantsAreExactWholeWords) {
  // The braces make a list of C string pointers, and each one becomes a `string_view` as the loop
  // reaches it. The literals have static storage, so the views stay valid.
  for (std::string_view word : {"NA", "Inf", "NaN", "NULL", "TRUE", "FALSE", "NA_real_",
                                "NA_integer_", "NA_complex_", "NA_character_"}) {
    // EXPECT_TRUE prints the expression and not the value of `word`, so the word is streamed to
    // show which one failed.
    EXPECT_TRUE(core::is_reserved_constant(word)) << word;
  }
  // Near misses, each against a different shortcut: `T` and `F` are ordinary variables in R, `na`
  // differs in case, `NA_` is a mere prefix of `NA_real_`, `Inf2` starts with a constant but goes
  // on, `next` is reserved without being a constant, and the empty word must match nothing. A
  // prefix test or a comparison that ignores case would fail here.
  for (std::string_view word : {"T", "F", "na", "NA_", "Inf2", "next", ""}) {
    EXPECT_FALSE(core::is_reserved_constant(word)) << word;
  }
  // `next` was refused as a constant just above and must be accepted here, which shows that the
  // two predicates are not interchangeable; `NULL` below satisfies both.
  EXPECT_TRUE(core::is_reserved_word("next"));
  EXPECT_TRUE(core::is_reserved_word("break"));
  EXPECT_TRUE(core::is_reserved_word("NULL"));
  EXPECT_FALSE(core::is_reserved_word("x"));
}

// The closing-bracket pre-pass on its own: the kinds of the closing tokens.
TEST(Parser, SplitClosingBracketsRecutsRuns) {
  // A source text and the kinds of its closing-bracket tokens, in the order they stand in the
  // text. `RBrack` is a single `]` and `RBrack2` is a joined `]]`; the other tokens are not
  // listed, though the loop below still checks their positions.
  struct Case {
    std::string text;
    std::vector<lexer::LexKind> closers;
  };
  using lexer::LexKind;
  // What a closing run is cut into depends on the brackets still open, innermost first. In
  // `x[[y[1]]]` the run of three meets an open `[` and then an open `[[`, so it becomes `]` and
  // `]]`. In `x[y[[1] ]]` the lone `]` closes half of the inner `[[`, the next one completes it,
  // and the last closes the outer `[`, which gives three single tokens. In `a[1]; x]]` the stray
  // pair is cut in two although nothing is open there, because the text does contain a `[`.
  const Case cases[] = {
      {"x[y[1]]", {LexKind::RBrack, LexKind::RBrack}},
      {"x[[1]]", {LexKind::RBrack2}},
      {"x[[y[1]]]", {LexKind::RBrack, LexKind::RBrack2}},
      {"a[1]; x]]", {LexKind::RBrack, LexKind::RBrack, LexKind::RBrack}},
      {"x]]", {LexKind::RBrack2}}, // no `[` anywhere: left as it is
      {"x[[a]", {LexKind::RBrack}},
      // A `[[` half closed by a lone `]` takes the next `]` as its second.
      {"x[[a] ]", {LexKind::RBrack, LexKind::RBrack}},
      {"x[[y[[1] ]]]", {LexKind::RBrack, LexKind::RBrack, LexKind::RBrack2}},
      {"x[[y[1] ]]", {LexKind::RBrack, LexKind::RBrack2}},
      {"x[y[[1] ]]", {LexKind::RBrack, LexKind::RBrack, LexKind::RBrack}},
      // Several runs re-cut in one list, with tokens between and after them.
      {"x[[y[1]]]; a[1]; x[[y[[1] ]]] + z[[w[2]]]",
       {LexKind::RBrack, LexKind::RBrack2, LexKind::RBrack, LexKind::RBrack, LexKind::RBrack,
        LexKind::RBrack2, LexKind::RBrack, LexKind::RBrack2}},
  };
  for (const Case &c : cases) {
    // Lexing and re-cutting run without the parser, so a failure here points at the token stream
    // and not at the grammar. The token list is kept in a local because the loop below reads
    // references into it.
    const lexer::TokenList tokens = core::split_closing_brackets(lexer::lex(c.text, false));
    std::vector<LexKind> closers;
    // Where the next token must start, which is the end of the one before. Splitting a `]]`
    // changes the number of tokens, so offsets have to be made anew. For `x[y[1]]` the last two
    // tokens must cover 5..6 and 6..7; a split that left the second at 5 would overlap, and one
    // that kept the first two bytes wide would reach over its neighbour.
    std::uint64_t position = 0;
    for (const lexer::LexToken &token : tokens) {
      EXPECT_EQ(token.start, position);
      // A split token must also carry text of its new width: a `]` that still held the text `]]`
      // would have the right start and kind but fail here. The slice is taken through a
      // `string_view`, so the source is not copied for every token.
      EXPECT_EQ(token.text(),
                std::string_view(c.text).substr(token.start, token.end() - token.start));
      // Taken from the token itself and not summed from widths, so one misplaced token is reported
      // once and the tokens after it are measured from where it ended.
      position = token.end();
      // Both kinds go into one list in text order, so the final comparison sees the number of
      // closers as well as their widths: `]` `]` and `]]` cover the same bytes but give different
      // lists.
      if (token.kind == LexKind::RBrack || token.kind == LexKind::RBrack2) {
        closers.push_back(token.kind);
      }
    }
    // Stands after the loop because the list is complete only then. The source text is streamed
    // since the printed kinds alone would not tell which row failed.
    EXPECT_EQ(closers, c.closers) << c.text;
  }
}

// Runs the parser over a real file, where the other tests use short snippets: the fixture must
// give no diagnostics at all and must come back unchanged. An edit to the fixture that adds a
// syntax error therefore fails this test.
TEST(Parser, ExampleFixtureParsesCleanly) {
  // The path is built from the `ORVEX_SOURCE_DIR` macro, which must be a string by the time this
  // line is compiled, so finding the fixture does not hinge on the directory the test is started
  // from.
  const std::string path = std::string(ORVEX_SOURCE_DIR) + "/tests/fixtures/example.R";
  std::string text;
  {
    // Binary mode keeps line endings as they are on platforms where text mode would translate
    // them, so spans and the round trip refer to the bytes on disk.
    std::FILE *file = std::fopen(path.c_str(), "rb");
    // An ASSERT and not an EXPECT: it leaves the test at once, where going on would hand a null
    // pointer to `fread`. Nothing has been opened at that point, so there is nothing to close.
    ASSERT_NE(file, nullptr);
    char buffer[4096];
    std::size_t n = 0;
    // `fread` returns the number of bytes it got, since the item size is 1, and 0 ends the loop. A
    // file of 5,000 bytes comes in as 4,096 and then 904.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      // The count must be passed: the buffer has no terminator, and after a short read its tail
      // still holds bytes of the previous round.
      text.append(buffer, n);
    }
    std::fclose(file);
  }
  const cst::ParseResult result = parse_text(text);
  // Compared with an empty list instead of asking whether there are errors, so that a failure
  // prints each unexpected message with its span.
  EXPECT_EQ(messages(result), std::vector<std::string>{});
  EXPECT_EQ(testing::check_tree(text, result), "");
}

} // namespace
} // namespace orvex::parser
