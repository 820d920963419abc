// The shared matchers of the lint rules, each over the shapes of R code that
// decide its answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "src/linter/rules/matchers/comment_removal.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::rules::matchers {
namespace {

using testing::parse_r;

// The deepest node whose text is `text` (a call rather than the argument
// holding it); null when none.
CstNode node_with_text(CstNode root, std::string_view text) {
  CstNode found;
  // A parent is entered before its children, so a later match overwrites an earlier one. Where
  // matches nest, the innermost wins. Where the same text stands twice side by side, the last one
  // wins, so a test should search for text that occurs in one place.
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter && event.element.text() == text) {
      found = event.element.as_node();
    }
  }
  return found;
}

// The first statement of the file.
CstElement first_statement(const cst::ParseResult &parsed) {
  // The element points into the tree of `parsed`, so the parse result has to outlive it. The loops
  // below therefore hold it in a local beside the element.
  return ast::next_significant(parsed.root(), 0);
}

// The span of the first occurrence of `what` in `text`.
TextSpan span_of(std::string_view text, std::string_view what) {
  // `what` must occur in `text`. For an absent string `find` gives `npos`, which the cast turns
  // into 4294967295, and adding the size then wraps around. Offsets count bytes, not characters.
  const auto start = static_cast<std::uint32_t>(text.find(what));
  return {start, start + static_cast<std::uint32_t>(what.size())};
}

// The text of an element, or "-" for none, so that expectations read as text.
std::string shown(CstElement element) { return element ? element_text(element) : "-"; }

// A `::` or `:::` prefix and plain quotes around the name are looked through. `$`, `@` and
// parentheses are not, and letter case counts. In `paste0(x)(y)` the first statement is the outer
// call, whose callee is itself a call, so the name does not match.
TEST(Matchers, CallsMatchByCalleeNameWhateverTheNamespace) {
  struct Case {
    std::string_view text; // its first call is matched
    std::string_view name;
    bool matches;
  };
  const Case cases[] = {
      {"paste0(x)", "paste0", true},
      {"base::paste0(x)", "paste0", true},
      {"stats::paste0(x)", "paste0", true},
      {"base:::paste0(x)", "paste0", true},
      {"\"paste0\"(x)", "paste0", true},
      {"'paste0'(x)", "paste0", true},
      // A backquoted name is compared as written.
      {"`paste0`(x)", "paste0", false},
      {"x$paste0(y)", "paste0", false},
      {"x@paste0(y)", "paste0", false},
      {"(paste0)(x)", "paste0", false},
      {"paste0(x)(y)", "paste0", false},
      {"paste(x)", "paste0", false},
      {"Paste0(x)", "paste0", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    const CstNode call = first_statement(parsed).as_node();
    // A null `call` could compare equal to a null result below and blur the answer, so a row that
    // parses to no node ends the test here.
    ASSERT_TRUE(call);
    // A match hands back the same node it was given, not its callee or a copy of another call. The
    // next check adds that a mismatch is a null node rather than some different one.
    EXPECT_EQ(match_named_call(call, c.name) == call, c.matches);
    EXPECT_EQ(static_cast<bool>(match_named_call(call, c.name)), c.matches);
  }
  // A bare name is not a call, even though its text is exactly the name asked for.
  const cst::ParseResult parsed = parse_r("paste0");
  EXPECT_FALSE(match_named_call(first_statement(parsed).as_node(), "paste0"));
}

TEST(Matchers, CallArgumentsKeepOrderNamesAndMissingValues) {
  // Each argument shown as "name=value", "value" or "name=" (no value); a
  // missing value as "-".
  struct Case {
    std::string_view text;
    // One entry for each argument collected, in source order. Names appear without their quotes,
    // so `"a b" = 1` reads as `a b=1`.
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"f()", {}},
      {"f(x)", {"x"}},
      // An empty last argument is no argument; an empty first one is.
      {"f(x, )", {"x"}},
      {"f(, x)", {"-", "x"}},
      {"f(a = )", {"a=-"}},
      {"f(a = 1, b)", {"a=1", "b"}},
      {"f(\"a b\" = 1, 'c' = g(2))", {"a b=1", "c=g(2)"}},
      {"f(x = y <- 1)", {"x=y <- 1"}},
      // A comment standing alone as an argument has no value.
      {"f(\n  # lead\n  x\n)", {"-", "x"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    std::vector<std::string> seen;
    for (const CallArgument &argument : collect_call_arguments(first_statement(parsed).as_node())) {
      // The name part and the value part are built separately, which keeps the two kinds of gap
      // apart. `f(a = )` gives `a=` followed by `-`, hence `a=-`, while the empty slot in `f(, x)`
      // has no name and gives just `-`.
      std::string item = argument.name ? std::string(*argument.name) + "=" : "";
      // The name and its token are present or absent together, so a caller that has checked one
      // can rely on the other.
      EXPECT_EQ(static_cast<bool>(argument.name), static_cast<bool>(argument_name_token(argument)));
      seen.push_back(item + shown(argument.value));
    }
    EXPECT_EQ(seen, c.arguments);
  }
  // A subset also has bracketed arguments, but it is not a call and yields an empty list. The
  // temporary parse result lives until the end of the full expression, so the tree is still there
  // while the arguments are read.
  EXPECT_TRUE(collect_call_arguments(first_statement(parse_r("x[1, 2]")).as_node()).empty());
}

TEST(Matchers, NamedAndSolePositionalArgumentValues) {
  struct Case {
    std::string_view text;
    std::string_view name; // asked of named_argument_value
    std::string named;     // its answer, "-" for none
    // The sole argument is the one unnamed value when no other argument has a value. In `f(x = ,
    // 2)` the name without a value does not count and the answer is `2`. In `any(x, na.rm = TRUE)`
    // the second value does count and the answer is none.
    std::string sole;      // sole_positional_argument, "-" for none
  };
  const Case cases[] = {
      {"any(x, na.rm = TRUE)", "na.rm", "TRUE", "-"},
      {"any(x, )", "na.rm", "-", "x"},
      {"any(, x)", "x", "-", "x"},
      {"f(x)", "x", "-", "x"},
      {"f(x = 1)", "x", "1", "-"},
      {"f(x, y)", "y", "-", "-"},
      {"f()", "x", "-", "-"},
      // The first argument of the name decides, even without a value.
      {"f(x = , x = 2)", "x", "-", "-"},
      {"f(x = , 2)", "x", "-", "2"},
      {"f(x # note\n)", "x", "-", "x"},
      {"f(y = 1, x = 2)", "x", "2", "-"},
      {"f(\"x\" = 3)", "x", "3", "-"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    const CstNode call = first_statement(parsed).as_node();
    // `-` covers two situations that the function does not tell apart: no argument of that name,
    // as in `f(x, y)` asked for `y`, and a name with nothing after the `=`, as in `f(x = , 2)`
    // asked for `x`.
    EXPECT_EQ(shown(named_argument_value(call, c.name)), c.named);
    EXPECT_EQ(shown(sole_positional_argument(call)), c.sole);
  }
}

TEST(Matchers, StringLiteralsAndFixedPatterns) {
  struct Case {
    std::string_view text;
    std::optional<char> quote; // none: not a quoted string literal
    // The text between the quotes exactly as written, with escapes left undecoded: `'a\'b'` keeps
    // its backslash. Raw strings and backquoted names have no contents here because they are not
    // matched at all.
    std::string_view contents;
  };
  const Case cases[] = {
      {"\"ab\"", '"', "ab"},           {"'a\\'b'", '\'', "a\\'b"}, {"\"\"", '"', ""},
      {"r\"(ab)\"", std::nullopt, ""}, {"`ab`", std::nullopt, ""}, {"ab", std::nullopt, ""},
      {"1", std::nullopt, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    const std::optional<StringLiteral> literal = string_literal_value(first_statement(parsed));
    // Must stay an ASSERT: once both sides agree, a literal that was found guarantees that
    // `c.quote` holds a value, and the dereference below depends on that.
    ASSERT_EQ(literal.has_value(), c.quote.has_value());
    if (literal) {
      EXPECT_EQ(literal->quote, *c.quote);
      EXPECT_EQ(literal->contents, c.contents);
    }
  }

  // Characters such as `-`, `,`, `%` and `/` mean themselves in a regular expression outside
  // brackets, as do letters beyond ASCII. The empty pattern counts as fixed here, although the
  // `fixed-regex` rule still leaves `grepl("", x)` alone.
  for (const std::string_view fixed : {"", "abc", "a-b c", "a,b", "%d", "/", "é"}) {
    EXPECT_TRUE(is_fixed_pattern(fixed)) << fixed;
  }
  // One metacharacter anywhere is enough to refuse the text. A closing brace on its own is refused
  // too, without a check for an opening one.
  for (const std::string_view pattern :
       {"a$", "(a)", "a*", "a+", "a.b", "a?", "[a]", "\\d", "^a", "a{2}", "a|b", "}"}) {
    EXPECT_FALSE(is_fixed_pattern(pattern)) << pattern;
  }
}

TEST(Matchers, ConstantsAreIdentTokensSpellingThem) {
  // Which of the five tests accept the first statement: NA, NaN, NULL, TRUE,
  // FALSE.
  struct Case {
    std::string_view text;
    // At most one of these is true in a row, since the five tests do not overlap. `T` and `F`
    // satisfy none of them: in R they are ordinary variables that code may reassign, unlike `TRUE`
    // and `FALSE`.
    bool na, nan, null, is_true, is_false;
  };
  const Case cases[] = {
      {"NA", true, false, false, false, false},
      {"NA_real_", true, false, false, false, false},
      {"NA_integer_", true, false, false, false, false},
      {"NA_complex_", true, false, false, false, false},
      {"NA_character_", true, false, false, false, false},
      {"NaN", false, true, false, false, false},
      {"NULL", false, false, true, false, false},
      {"TRUE", false, false, false, true, false},
      {"FALSE", false, false, false, false, true},
      {"T", false, false, false, false, false},
      {"F", false, false, false, false, false},
      {"na", false, false, false, false, false},
      {"\"NA\"", false, false, false, false, false},
      {"(NA)", false, false, false, false, false},
      {"`NA`", false, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    const CstElement element = first_statement(parsed);
    // The tests look at the element itself and do not unwrap it, so `(NA)`, `"NA"` and a
    // backquoted `NA` are all refused.
    EXPECT_EQ(is_na_constant(element), c.na);
    EXPECT_EQ(is_nan_constant(element), c.nan);
    EXPECT_EQ(is_null_constant(element), c.null);
    EXPECT_EQ(is_true_constant(element), c.is_true);
    EXPECT_EQ(is_false_constant(element), c.is_false);
  }
  // An empty element is valid input and simply fails the test, so callers may pass an operand that
  // might be absent.
  EXPECT_FALSE(is_na_constant(CstElement()));
}

TEST(Matchers, PrimaryExpressionsNeverNeedParentheses) {
  // These can stand beside an operator as they are, because nothing inside them can be pulled
  // apart by what surrounds them.
  for (const std::string_view text :
       {"x", "1L", "1.5", "\"s\"", "2i", "(a + b)", "f(x)", "x[1]", "x[[1]]"}) {
    const cst::ParseResult parsed = parse_r(text);
    EXPECT_TRUE(is_primary_expression(first_statement(parsed))) << text;
  }
  // Here the surroundings could regroup the text: `-x` put before `^ 2` would read as `-(x^2)`.
  // `x$y` is refused as well, so a false answer does not prove that parentheses are needed.
  for (const std::string_view text :
       {"-x", "!x", "a + b", "x$y", "a <- 1", "function() 1", "{1}", "if (a) b"}) {
    const cst::ParseResult parsed = parse_r(text);
    EXPECT_FALSE(is_primary_expression(first_statement(parsed))) << text;
  }
}

TEST(Matchers, ComparisonsWithAConstant) {
  using ConstantTest = bool (*)(CstElement) noexcept;
  struct Case {
    std::string_view text;
    // A pointer to a plain function. A lambda with captures does not convert to it, which is why
    // one is tried separately after the table.
    ConstantTest test;
    std::string other; // "-": no comparison with the constant
    // Compared only when a match is expected. In rows whose `other` is `-`, this and the next
    // field are fillers.
    ComparisonOp op;
    bool constant_on_right;
  };
  const Case cases[] = {
      {"x %in% NULL", is_null_constant, "x", ComparisonOp::In, true},
      {"x %IN% NULL", is_null_constant, "-", ComparisonOp::In, true},
      {"NA == f(x)", is_na_constant, "f(x)", ComparisonOp::Equal, false},
      {"x != NA_real_", is_na_constant, "x", ComparisonOp::NotEqual, true},
      {"x == NaN", is_nan_constant, "x", ComparisonOp::Equal, true},
      {"x == TRUE", is_true_constant, "x", ComparisonOp::Equal, true},
      {"FALSE != y", is_false_constant, "y", ComparisonOp::NotEqual, false},
      // Both operands or neither.
      {"NA == NA", is_na_constant, "-", ComparisonOp::Equal, true},
      {"x == y", is_na_constant, "-", ComparisonOp::Equal, true},
      // Another operator, or a constant in parentheses.
      {"x < NA", is_na_constant, "-", ComparisonOp::Equal, true},
      {"x + NA", is_na_constant, "-", ComparisonOp::Equal, true},
      {"x == (NA)", is_na_constant, "-", ComparisonOp::Equal, true},
      {"f(x == NA)", is_na_constant, "-", ComparisonOp::Equal, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    const std::optional<ConstantComparison> found =
        comparison_with_constant(first_statement(parsed), c.test);
    // Both the presence and the absence of a match are checked here. Exactly one operand may be
    // the constant: `NA == NA` leaves no other operand to report, and `x == y` has no constant.
    // The operator counts as well, so `x < NA` finds nothing, and neither does `%IN%`, whose case
    // differs from `%in%`.
    ASSERT_EQ(found.has_value(), c.other != "-");
    if (found) {
      EXPECT_EQ(shown(found->other), c.other);
      EXPECT_EQ(found->op, c.op);
      EXPECT_EQ(found->constant_on_right, c.constant_on_right);
    }
  }
  // Any test of an element serves, a capturing one too.
  const std::string_view wanted = "3";
  // The lambda accepts the left operand `3`, so the other operand is `length(x)` and the constant
  // is not on the right.
  const cst::ParseResult parsed = parse_r("3 == length(x)");
  const std::optional<ConstantComparison> found = comparison_with_constant(
      first_statement(parsed), [wanted](CstElement e) { return e.text() == wanted; });
  ASSERT_TRUE(found);
  EXPECT_EQ(shown(found->other), "length(x)");
  EXPECT_FALSE(found->constant_on_right);
}

TEST(Matchers, CountTestsWithZeroOrOne) {
  struct Case {
    std::string_view text; // a comparison; its literal operand is tested
    // None when the comparison does not split counts into zero and the rest.
    std::optional<CountTestSense> sense;
  };
  constexpr auto zero = CountTestSense::IsZero;
  constexpr auto nonzero = CountTestSense::IsNonZero;
  // The answers hold for a count, which is a whole number and not negative. `n < 1` then leaves
  // only 0, and `0 >= n` can hold only for 0. `n >= 0` is true for any count and `n < 0` for none,
  // while `n <= 1` lets both 0 and 1 through, so these say nothing about zero. Literals go by
  // their spelling: `0` and `0L` serve, `0.0` and `1e0` do not.
  const Case cases[] = {
      {"n == 0", zero},
      {"0 == n", zero},
      {"n == 0L", zero},
      {"n != 0", nonzero},
      {"0L != n", nonzero},
      {"n > 0", nonzero},
      {"1 > n", zero},
      {"n >= 1", nonzero},
      {"0 >= n", zero},
      {"n < 1", zero},
      {"0 < n", nonzero},
      {"n <= 0", zero},
      {"1L <= n", nonzero},
      // The other literal of each operator, and other literals.
      {"n > 1", std::nullopt},
      {"n >= 0", std::nullopt},
      {"0 > n", std::nullopt},
      {"n < 0", std::nullopt},
      {"n <= 1", std::nullopt},
      {"n == 1", std::nullopt},
      {"n != 1", std::nullopt},
      {"n == 0.0", std::nullopt},
      {"n > 1e0", std::nullopt},
      {"n == 2", std::nullopt},
      {"n == \"0\"", std::nullopt},
      {"n + 0", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    // The result of the cast is used without a check, so a row added to the table must parse to a
    // binary expression.
    const std::optional<ast::BinaryParts> parts =
        ast::BinaryExpr::cast(first_statement(parsed).as_node())->parts();
    ASSERT_TRUE(parts);
    // The operand that is not spelled `n` is taken as the literal, so each row has to name its
    // count `n`. For `0 < n` the right side is `n`, and the literal is the `0` on the left.
    const bool on_right = parts->rhs.text() != "n";
    const CstElement literal = on_right ? parts->rhs : parts->lhs;
    // The side matters because it reverses the operator. With 0 on the left, `<` says that `n` is
    // above zero and gives `nonzero`. With 0 on the right, the same `<` gives no sense.
    EXPECT_EQ(count_test_sense(ast::element_kind(parts->op), literal, on_right), c.sense);
  }
}

TEST(Matchers, ReplacementsNeedNoParenthesesWhereTheyBindLoosely) {
  struct Case {
    std::string_view text;
    std::string_view replaced; // the node replaced by a `!` or a comparison
    // True where a comparison or a `!` can take the place of the node and keep its grouping.
    // Putting `y > 0` into `a && f(x)` is fine, since `&&` binds more loosely. In `a - f(x)` it
    // would give `a - y > 0`, which R reads as `(a - y) > 0`.
    bool no_parens;
  };
  const Case cases[] = {
      {"f(x)", "f(x)", true},           {"if (f(x)) 1", "f(x)", true},
      {"while (f(x)) 1", "f(x)", true}, {"for (i in f(x)) 1", "f(x)", true},
      {"repeat f(x)", "f(x)", true},    {"y <- f(x)", "f(x)", true},
      {"(f(x))", "f(x)", true},         {"{\n  f(x)\n}", "f(x)", true},
      {"g(f(x))", "f(x)", true},        {"a && f(x)", "f(x)", true},
      {"f(x) || a", "f(x)", true},      {"a & f(x)", "f(x)", true},
      {"a | f(x)", "f(x)", true},       {"a ~ f(x)", "f(x)", true},
      {"!f(x)", "f(x)", true},          {"a - f(x)", "f(x)", false},
      {"-f(x)", "f(x)", false},         {"f(x)$y", "f(x)", false},
      {"a + f(x)", "f(x)", false},      {"a == f(x)", "f(x)", false},
      {"a %in% f(x)", "f(x)", false},   {"f(x)(1)", "f(x)", false},
      {"f(x)[1]", "f(x)", false},       {"function() f(x)", "f(x)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    const CstNode replaced = node_with_text(parsed.root(), c.replaced);
    // Keeps a row whose `replaced` text matches no node from being judged on a null node.
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replacement_needs_no_parens(replaced), c.no_parens);
  }
  // The root has no parent, so nothing around it can bind more tightly.
  EXPECT_TRUE(replacement_needs_no_parens(parse_r("x").root()));
}

TEST(Matchers, StatementParentsAreBlocksAndTheRoot) {
  const cst::ParseResult parsed = parse_r("{\n  f(x)\n}\n");
  EXPECT_TRUE(is_statement_parent(parsed.root()));
  EXPECT_TRUE(is_statement_parent(node_with_text(parsed.root(), "{\n  f(x)\n}")));
  // A call holds arguments, not statements, so it does not qualify even though it stands as a
  // statement itself.
  EXPECT_FALSE(is_statement_parent(node_with_text(parsed.root(), "f(x)")));
  // A null node gets a plain false, which lets a caller pass on the parent of a node without
  // testing it first.
  EXPECT_FALSE(is_statement_parent(CstNode()));
}

TEST(Matchers, StatementRemovalTakesTheLineAndTrailingBlankLines) {
  struct Case {
    std::string_view text;
    std::string_view statement; // its first occurrence is removed
    // The whole text once the range is cut out, so a row fixes both ends of the removal and not
    // just its length.
    std::string_view after;
  };
  const Case cases[] = {
      {"a\n  b\nc\n", "b", "a\nc\n"},
      {"a\r\n  b\r\nc\r\n", "b", "a\r\nc\r\n"},
      {"a\n\tb \t\nc\n", "b", "a\nc\n"},
      // The blank lines after it go with it.
      {"a\n  b\n\n  \nc\n", "b", "a\nc\n"},
      // A last line of blanks without a line end stays.
      {"a\n  b\n  ", "b", "a\n  "},
      // A lone carriage return is no line end.
      {"a\n  b\rc\n", "b", "a\n\rc\n"},
      // At the end of the text the blank lines before it go too.
      {"a\n\n  b\n", "b", "a\n"},
      {"a\r\n\r\n  b\r\n", "b", "a\r\n"},
      {"a\n  b", "b", "a\n"},
      {"a; b\n", "b", "a;"},
      // The only statement takes the whole text.
      {"b\n", "b", ""},
      {"\n\n  b\n\n", "b", ""},
      // Only what follows on its own line goes.
      {"b; a\n", "b", "; a\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const TextSpan statement = span_of(c.text, c.statement);
    // Takes the statement's own byte range and returns a wider one, with the end exclusive. In `a;
    // b\n` the statement is 3 to 4 and the removal 2 to 5: the blank before it and the line end
    // go, and `a;` is left.
    const TextSpan removed = statement_removal_range(c.text, statement.start, statement.end);
    std::string after(c.text.substr(0, removed.start));
    // The end may equal the size of the text, as when the last statement has no line end. `substr`
    // then gives an empty string, but any larger offset would throw.
    after += c.text.substr(removed.end);
    EXPECT_EQ(after, c.after);
  }
}

TEST(Matchers, CommentsInsideAndOutsideKeptRanges) {
  const std::string_view text = "f(x, # note\n  y)";
  const cst::ParseResult parsed = parse_r(text);
  const CstNode call = first_statement(parsed).as_node();
  EXPECT_TRUE(contains_comment(call));
  EXPECT_FALSE(contains_comment(node_with_text(parsed.root(), "x")));
  // The comment shares the line with the call but stands after its `)`, so it is not inside the
  // node.
  EXPECT_FALSE(contains_comment(first_statement(parse_r("f(x, y) # after")).as_node()));

  const TextSpan x = span_of(text, "x");
  const TextSpan comment = span_of(text, "# note");
  const TextSpan y = span_of(text, "y");
  // True when the node holds a comment that the kept ranges do not cover. A fix that copies only
  // those ranges would drop that comment.
  EXPECT_TRUE(comment_outside(call, {x}));
  EXPECT_TRUE(comment_outside(call, {x, y}));
  EXPECT_FALSE(comment_outside(call, {x, comment}));
  // The comment lies at bytes 5 to 11. `x` at 2 to 3 and `y` at 14 to 15 both miss it, but the
  // third range runs from 2 to 15 and covers it. One covering range is enough, and ranges may
  // overlap.
  EXPECT_FALSE(comment_outside(call, {x, y, {x.start, y.end}}));
  // With no comment in the call nothing can be lost, even when no range is kept.
  EXPECT_FALSE(comment_outside(first_statement(parse_r("f(x)")).as_node(), {}));
}

TEST(Matchers, CalleesAndFunctionBindingsAtARange) {
  struct Case {
    std::string_view text;
    std::string_view at; // the first occurrence is asked
    bool callee;
    bool function_binding;
  };
  const Case cases[] = {
      {"c(1, 2)", "c", true, false},
      {"c(1, 2)", "1", false, false},
      {"x <- c", "c", false, false},
      {"pkg::f()", "f", false, false},
      {"\"f\"(x)", "\"f\"", true, false},
      {"f <- function() 1", "f", false, true},
      {"f = function(x) x", "f", false, true},
      {"f <<- function() 1", "f", false, true},
      // The function's body is `1 -> f`: no function is bound.
      {"function() 1 -> f", "f", false, false},
      {"f <- 1", "f", false, false},
      {"f <- (function() 1)", "f", false, false},
      {"f <- function() 1", "1", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    const TextSpan at = span_of(c.text, c.at);
    // The range has to be that of the whole callee: in `pkg::f()` the callee is `pkg::f`, so `f`
    // alone is refused. A quoted callee is asked for with its quotes.
    EXPECT_EQ(is_callee_at(parsed.root(), at), c.callee);
    // The value must be the function expression itself. Parentheses around it, as in `f <-
    // (function() 1)`, already make the answer false.
    EXPECT_EQ(is_function_binding_at(parsed.root(), at), c.function_binding);
  }
}

TEST(Matchers, ForLoopIndexAndSequence) {
  struct Case {
    std::string_view text;
    std::string_view index; // "-": no match
    std::string_view sequence;
  };
  const Case cases[] = {
      {"for (x in y) 1", "x", "y"},
      {"for (i in seq_along(i)) {}", "i", "seq_along(i)"},
      {"for ( x  in  a:b ) NULL", "x", "a:b"},
      {"for (x in # c\n y) 1", "x", "y"},
      {"for (x in y)", "x", "y"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    const std::optional<ForIndexAndSequence> loop =
        for_index_and_sequence(first_statement(parsed).as_node());
    // A loop still matches when its body is missing, as in `for (x in y)`.
    ASSERT_EQ(loop.has_value(), c.index != "-");
    if (loop) {
      EXPECT_EQ(loop->index.text(), c.index);
      // The sequence comes back as a range, not an element, so its text is cut from the source.
      // Blanks and comments around it are left out: in `for (x in # c\n y) 1` the range covers
      // only `y`.
      EXPECT_EQ(c.text.substr(loop->sequence.start, loop->sequence.length()), c.sequence);
    }
  }
  EXPECT_FALSE(for_index_and_sequence(first_statement(parse_r("while (x) 1")).as_node()));
}

TEST(Matchers, AllEqualCallsThroughAnyParentheses) {
  struct Case {
    std::string_view text;
    std::string call; // "-": none
  };
  const Case cases[] = {
      {"all.equal(a, b)", "all.equal(a, b)"},
      {"((all.equal(a, b)))", "all.equal(a, b)"},
      {"base::all.equal(a, b)", "base::all.equal(a, b)"},
      {"isTRUE(all.equal(a, b))", "-"},
      {"!all.equal(a, b)", "-"},
      {"all.equal", "-"},
      {"all_equal(a, b)", "-"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse_r(c.text);
    // Only parentheses are looked through. A `!` or an enclosing call such as `isTRUE()` changes
    // the value, so the call inside it is not returned. A namespace prefix is accepted and stays
    // part of the returned call.
    EXPECT_EQ(shown(all_equal_call(first_statement(parsed))), c.call);
  }
}

// Operator chains and nested parentheses as deep as the parser takes them
// cost the matchers no stack.
TEST(Matchers, DeepChainsAreWalkedWithoutRecursion) {
  std::string chain = "x";
  // `+` groups to the left, so each round puts the chain so far one level deeper, as in `((x + x)
  // + x)`. A walk that called itself for each level would need about 100,000 nested frames.
  for (int i = 0; i < 100000; ++i) {
    chain += " + x";
  }
  const std::string commented = chain + " # end\n";
  const cst::ParseResult parsed = parse_r(commented);
  const CstNode top = first_statement(parsed).as_node();
  EXPECT_TRUE(contains_comment(parsed.root()));
  // The comment follows the expression and belongs to the root, so the root has one and the chain
  // has none. Keeping the span of the chain still leaves the comment outside.
  EXPECT_FALSE(contains_comment(top));
  EXPECT_TRUE(comment_outside(parsed.root(), {top.span()}));
}

TEST(CommentRemovalSpan, TakesTheLineOrTheBlanksBefore) {
  struct Span {
    std::string text;
    std::string comment;
    std::string left;
  };
  const Span cases[] = {
      {"# a\nx\n", "# a", "x\n"},     {"x <- 1   # a\ny\n", "# a", "x <- 1\ny\n"},
      {"  # a\r\ny\n", "# a", "y\n"}, {"x\n\t# a", "# a", "x\n"},
      {"# a\ry\n", "# a", "\ry\n"},
  };
  for (const Span &c : cases) {
    const auto start = static_cast<std::uint32_t>(c.text.find(c.comment));
    // A comment alone on its line goes with its indentation and line end. One after code takes
    // only the blanks before it: in `x <- 1   # a\ny\n` the comment starts at 9 and the removal
    // runs from 6 to 12, so the line break stays and the two lines are not joined. A lone carriage
    // return is not a line end and is left in place.
    const cst::TextSpan span = rules::matchers::comment_removal_span(
        c.text, start, start + static_cast<std::uint32_t>(c.comment.size()));
    EXPECT_EQ(c.text.substr(0, span.start) + c.text.substr(span.end), c.left) << c.text;
  }
}

} // namespace
} // namespace orvex::linter::rules::matchers
