// Class definitions: the arguments of a call as read for them, the kind and
// name of a definition call, the classes of a file with their parents, where
// a class is defined, and the class name under a cursor.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/project/class_defs.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::project::classes {
namespace {

using cst::CstKind;
using cst::CstNode;
using cst::WalkEvent;

cst::ParseResult parse(std::string_view text) {
  return parser::core::parse(text, parser::core::ParseOptions{});
}

// The first call in preorder below `root`.
CstNode first_call(CstNode root) {
  for (const WalkEvent event : root.preorder()) {
    if (event.kind == WalkEvent::Kind::Enter &&
        ast::element_kind(event.element) == CstKind::CALL_EXPR) {
      return event.element.as_node();
    }
  }
  return {};
}

// One argument as "name=value", the name or the value left out when absent:
// "x=1", "=1", "x=" or "=" (the value's text).
std::string describe(const CallArgument &argument) {
  std::string out = argument.name ? *argument.name : "";
  out += '=';
  if (argument.value) {
    out += argument.value->text();
  }
  return out;
}

TEST(ClassDefsTest, TokenTextsWithAndWithoutQuotes) {
  // Legend: R text whose first token is read, unquoted text, plain text.
  const struct {
    std::string_view text;
    std::string_view unquoted;
  } cases[] = {
      {"\"A\"", "A"},           {"'A b'", "A b"}, {"`my f`", "my f"},       {"\"\"", ""},
      {"r\"(A)\"", "r\"(A)\""}, {"Dog", "Dog"},   {"\"a\\\"b\"", "a\\\"b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse(c.text);
    const cst::CstToken token = parsed.tree->token(cst::TokenId(0));
    EXPECT_EQ(unquote_token_text(token), c.unquoted);
    EXPECT_EQ(token_text_string(token), c.text);
  }
  const cst::ParseResult parsed = parse("f(x)");
  EXPECT_EQ(unquote_token_text(parsed.root()), "");
  EXPECT_EQ(token_text_string(parsed.root()), "");
  EXPECT_EQ(unquote_token_text(cst::CstElement()), "");
}

TEST(ClassDefsTest, CallArgumentsAreReadOnePerArg) {
  // Legend: R text holding one call, its arguments described as above.
  const struct {
    std::string_view text;
    std::vector<std::string> arguments;
  } cases[] = {
      {"f(1, x = 2, \"y\" = 3, `z` = 4)", {"=1", "x=2", "y=3", "z=4"}},
      {"f(x = , , b)", {"x=", "=", "=b"}},
      {"f()", {}},
      {"f(x = # why\n  1)", {"x=1"}},
      {"f(a = g(b = 1))", {"a=g(b = 1)"}},
      // A literal before `=` makes an assignment, the argument's whole value.
      {"f(1 = 2)", {"=1 = 2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse(c.text);
    std::vector<std::string> described;
    for (const CallArgument &argument : read_call_arguments(first_call(parsed.root()))) {
      described.push_back(describe(argument));
    }
    EXPECT_EQ(described, c.arguments);
  }
  const cst::ParseResult parsed = parse("x[1]");
  EXPECT_TRUE(read_call_arguments(parsed.root()).empty());
}

TEST(ClassDefsTest, KindAndNameOfADefinitionCall) {
  // Legend: R text holding one call, its kind, its class name.
  const struct {
    std::string_view text;
    std::optional<ClassKind> kind;
    std::optional<std::string> name;
  } cases[] = {
      {"setClass(\"A\")", ClassKind::S4, "A"},
      {"methods::setClass('A')", ClassKind::S4, "A"},
      {"R6::R6Class(\"Dog\")", ClassKind::R6, "Dog"},
      {"setRefClass(\"Acc\")", ClassKind::Reference, "Acc"},
      // Named arguments before the first unnamed one are skipped.
      {"R6Class(public = list(), \"Dog\")", ClassKind::R6, "Dog"},
      // Only the first unnamed argument decides, and it must be a string.
      {"setClass(name, \"A\")", ClassKind::S4, std::nullopt},
      {"setClass(Class = \"A\")", ClassKind::S4, std::nullopt},
      {"R6Class(classname = \"Dog\")", ClassKind::R6, std::nullopt},
      {"setClass()", ClassKind::S4, std::nullopt},
      {"setClass(, \"A\")", ClassKind::S4, std::nullopt},
      // A constructor reached through a string or another name is none.
      {"\"setClass\"(\"A\")", std::nullopt, "A"},
      {"setclass(\"A\")", std::nullopt, "A"},
      {"setOldClass(\"A\")", std::nullopt, "A"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse(c.text);
    const CstNode call = first_call(parsed.root());
    EXPECT_EQ(class_call_kind(call), c.kind);
    const std::optional<ClassNameArgument> name = class_name_argument(call);
    EXPECT_EQ(name ? std::optional(name->name) : std::nullopt, c.name);
    if (name) {
      EXPECT_EQ(ast::element_kind(name->token), CstKind::STRING);
    }
  }
  const cst::ParseResult parsed = parse("x");
  EXPECT_EQ(class_call_kind(parsed.root()), std::nullopt);
}

TEST(ClassDefsTest, ClassesOfAFileWithTheirParents) {
  using enum ClassKind;
  // Legend: R text, the classes it defines.
  const struct {
    std::string_view text;
    ClassDefMap classes;
  } cases[] = {
      {"setClass(\"Person\", representation(name = \"character\"))", {{"Person", {{}, S4}}}},
      {"setClass(\"Student\", contains = \"Person\")", {{"Student", {{"Person"}, S4}}}},
      {"setClass(\"TA\", contains = c(\"Student\", \"Staff\"))",
       {{"TA", {{"Student", "Staff"}, S4}}}},
      // Named and unnamed strings of `c()` count, other arguments not.
      {"setClass(\"A\", contains = c(x = \"A\", b))", {{"A", {{"A"}, S4}}}},
      {"setClass(\"A\", contains = c(\"P\", \"P\", 1))", {{"A", {{"P", "P"}, S4}}}},
      {"setClass(\"A\", contains = parents_var)", {{"A", {{}, S4}}}},
      {"setClass(\"A\", contains = list(\"P\"))", {{"A", {{}, S4}}}},
      {"setClass(\"A\", contains = )", {{"A", {{}, S4}}}},
      // Only the first `contains` is read.
      {"setClass(\"A\", contains = \"P\", contains = \"Q\")", {{"A", {{"P"}, S4}}}},
      {"setRefClass(\"Account\", fields = list(balance = \"numeric\"))",
       {{"Account", {{}, Reference}}}},
      {"setRefClass(\"Savings\", contains = \"Account\")", {{"Savings", {{"Account"}, Reference}}}},
      {"Dog <- R6Class(\"Dog\", inherit = Animal)", {{"Dog", {{"Animal"}, R6}}}},
      {"R6Class(\"Dog\", inherit = \"Animal\")", {{"Dog", {{}, R6}}}},
      {"R6Class(\"Dog\", inherit = zoo::Animal)", {{"Dog", {{}, R6}}}},
      {"R6Class(\"Dog\", contains = \"Animal\")", {{"Dog", {{}, R6}}}},
      {"setClass(\"A\", inherit = B)", {{"A", {{}, S4}}}},
      // No literal first unnamed argument: no class.
      {"R6Class(classname = \"Dog\")\nsetClass(Class = \"A\")\nsetClass(name)\n", {}},
      // The first definition of a name stays.
      {"setClass(\"A\", contains = \"P\")\nsetRefClass(\"A\", contains = \"Q\")\n",
       {{"A", {{"P"}, S4}}}},
      // Definitions at any depth, in bodies and other calls.
      {"local({\n  f <- function() setClass(\"Inner\")\n})\nlist(R6Class(\"Item\"))\n",
       {{"Inner", {{}, S4}}, {"Item", {{}, R6}}}},
      {"x <- 1\n", {}},
      {"", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const cst::ParseResult parsed = parse(c.text);
    EXPECT_EQ(collect_class_defs(parsed.root()), c.classes);
  }
}

// The span of the `occurrence`-th appearance (from 0) of `piece` in `text`.
cst::TextSpan span_of(std::string_view text, std::string_view piece, int occurrence = 0) {
  std::size_t at = text.find(piece);
  for (int i = 0; i < occurrence; ++i) {
    at = text.find(piece, at + 1);
  }
  return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + piece.size())};
}

TEST(ClassDefsTest, ADefinitionSiteIsItsNameAndItsTopLevelStatement) {
  const std::string_view text = "x <- 1\n"
                                "local({\n  setClass(\"A\", contains = \"B\")\n})\n"
                                "setRefClass(\"B\")\n"
                                "setClass(\"A\")\n";
  const cst::ParseResult parsed = parse(text);
  const std::optional<ClassSite> a = class_def_at(parsed.root(), "A");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->name_span, span_of(text, "\"A\""));
  EXPECT_EQ(a->statement_span, span_of(text, "local({\n  setClass(\"A\", contains = \"B\")\n})"));
  EXPECT_EQ(a->kind, ClassKind::S4);
  // `"B"` as a parent is no definition; the one of setRefClass is.
  const std::optional<ClassSite> b = class_def_at(parsed.root(), "B");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->name_span, span_of(text, "\"B\"", 1));
  EXPECT_EQ(b->statement_span, span_of(text, "setRefClass(\"B\")"));
  EXPECT_EQ(b->kind, ClassKind::Reference);

  EXPECT_EQ(class_def_at(parsed.root(), "C"), std::nullopt);
  EXPECT_EQ(class_def_at(parsed.root(), "a"), std::nullopt);
  EXPECT_EQ(class_def_at(CstNode(), "A"), std::nullopt);
}

TEST(ClassDefsTest, TheEnclosingCallStartsAtTheNodeItself) {
  const cst::ParseResult parsed = parse("f(g(x + 1))\ny + 2\n");
  const CstNode outer = first_call(parsed.root());
  EXPECT_EQ(enclosing_call(outer), outer);
  const cst::CstToken one = parsed.tree->token_at_offset(8);
  ASSERT_EQ(one.text(), "1");
  EXPECT_EQ(enclosing_call(one.parent()).text(), "g(x + 1)");
  const cst::CstToken two = parsed.tree->token_at_offset(16);
  ASSERT_EQ(two.text(), "2");
  EXPECT_FALSE(enclosing_call(two.parent()));
  EXPECT_FALSE(enclosing_call(CstNode()));
}

TEST(ClassDefsTest, TheClassNameUnderTheCursor) {
  // Legend: R text with `^` at the cursor offset, the class name found there.
  const struct {
    std::string_view text;
    std::optional<std::string> name;
  } cases[] = {
      {"setClass(\"^Person\")", "Person"},
      {"setClass(^\"Person\")", "Person"},
      {"setClass(\"Student\", contains = \"Per^son\")", "Person"},
      {"setClass(\"TA\", contains = c(\"Student\", \"St^aff\"))", "Staff"},
      // Any string written directly in the constructor call counts.
      {"setClass(\"A\", slots = c(x = \"num^eric\"))", "numeric"},
      {"setRefClass(\"A\", \"fi^eld\")", "field"},
      // Inside another call the nearest call decides.
      {"setClass(\"A\", representation(x = \"num^eric\"))", std::nullopt},
      {"setClass(\"A\", contains = c(list(\"B^\")))", std::nullopt},
      {"f(\"A^\")", std::nullopt},
      {"x <- \"A^\"", std::nullopt},
      // The target of an assignment of a constructor call gives its class.
      {"Acc^ount <- setRefClass(\"AccountRC\", fields = list())", "AccountRC"},
      {"setRefClass(\"AccountRC\") -> Acc^ount", "AccountRC"},
      {"Acc^ount <- setRefClass(name)", "Account"},
      {"Acc^ount <- make(\"AccountRC\")", "Account"},
      // Other identifiers give their own text.
      {"R6Class(\"Dog\", inherit = Ba^se)", "Base"},
      {"set^Class(\"A\")", "setClass"},
      {"x <- Ba^se", "Base"},
      // Between two tokens a name or string after the cursor wins, then one
      // before it.
      {"f(^Base)", "Base"},
      {"Base^)", "Base"},
      {"Base^ + 1", "Base"},
      {"setClass(\"A\"^)", "A"},
      // Comments, operators and white space give nothing.
      {"# \"A^\"\nsetClass(\"A\")", std::nullopt},
      {"x <^- setClass(\"A\")", std::nullopt},
      {"f( ^ 1)", std::nullopt},
      {"^", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string text(c.text);
    const std::size_t cursor = text.find('^');
    ASSERT_NE(cursor, std::string::npos);
    text.erase(cursor, 1);
    const cst::ParseResult parsed = parse(text);
    EXPECT_EQ(class_call_at_offset(parsed.root(), static_cast<std::uint32_t>(cursor)), c.name);
  }
  const cst::ParseResult parsed = parse("x");
  EXPECT_EQ(class_call_at_offset(parsed.root(), 5), std::nullopt);
}

TEST(ClassDefsTest, LongChainsAndBrokenTextsAreWalkedSafely) {
  std::string text = "setClass(\"Head\")\nx <- a";
  for (int i = 0; i < 100000; ++i) {
    text += " + a";
  }
  text += "\nif (a) 1";
  for (int i = 0; i < 20000; ++i) {
    text += " else if (b) setClass(\"Deep\", contains = \"Head\")";
  }
  text += "\nsetRefClass(\"Broken\", contains = c(\"Head\",\n";
  test::run_with_small_stack([&] {
    const cst::ParseResult parsed = parse(text);
    const ClassDefMap classes = collect_class_defs(parsed.root());
    EXPECT_EQ(classes.at("Deep"), (ClassDef{{"Head"}, ClassKind::S4}));
    EXPECT_EQ(classes.at("Head"), (ClassDef{{}, ClassKind::S4}));
    EXPECT_TRUE(classes.contains("Broken"));
    EXPECT_TRUE(class_def_at(parsed.root(), "Deep").has_value());
    EXPECT_EQ(class_call_at_offset(parsed.root(), static_cast<std::uint32_t>(text.size())),
              std::nullopt);
  });
}

} // namespace
} // namespace orvex::project::classes
