// The R text the index writes for default values: vectors, lists, symbols,
// operator calls with the parentheses their operands need, the calls R
// writes in their own syntax, and the depth cut-off.
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/deparse.hpp"
#include "src/rindex/rd_text.hpp"

namespace orvex::rindex {
namespace {

// Builds R values in memory and compares the R code that the deparser writes for them with literal
// texts. The small builders sym, num, arg, named and call put together the pair lists by which R
// represents calls, and cases gathers them into one table that a single test walks through.
// Separate tests cover the number and string writers, the infix operator check, appending to
// existing text, and the depth at which nested values are cut.
RObject sym(std::string_view name) { return RObject::symbol(SharedText(name)); }
RObject num(double value) { return RObject::real({value}); }
RObject missing() { return RObject::marker(RObjectKind::MissingArg); }

RPairItem arg(RObject value) { return RPairItem{std::nullopt, std::move(value)}; }
RPairItem named(std::string_view name, RObject value) {
  return RPairItem{SharedText(name), std::move(value)};
}

// The call of `function` on `arguments`.
RObject call(std::string_view function, std::vector<RPairItem> arguments) {
  RPairItems items;
  // The head of the pair list is the function itself, without a name; the arguments follow in
  // order.
  items.push_back(arg(sym(function)));
  for (RPairItem &argument : arguments) {
    items.push_back(std::move(argument));
  }
  return RObject::pair_list(std::move(items));
}
RObject call(std::string_view function, std::vector<RObject> arguments) {
  // Wraps the values as unnamed arguments and hands them to the overload above; the type of items
  // selects that overload, so this is no recursion. An empty argument list has to be spelled
  // `std::vector<RObject>{}`, since a bare `{}` would fit both overloads.
  std::vector<RPairItem> items;
  for (RObject &argument : arguments) {
    items.push_back(arg(std::move(argument)));
  }
  return call(function, std::move(items));
}

RObject with_names(RObject value, RStrings names) {
  // R keeps element names in an attribute called `names`, parallel to the elements. The list of
  // names may be shorter than the value, as one of the cases uses.
  value.attributes().push_back(RAttribute{SharedText("names"), RObject::str(std::move(names))});
  return value;
}

struct DeparseCase {
  // Shown when the comparison fails, to tell which row of the table it was.
  std::string name;
  RObject value;
  std::string expected;
};

std::vector<DeparseCase> cases() {
  std::vector<DeparseCase> c;
  c.push_back({"null", RObject(), "NULL"});
  c.push_back({"missing argument", missing(), ""});
  c.push_back({"closure", RObject::closure(RObject(), sym("x")), "NULL"});
  c.push_back({"environment", RObject::marker(RObjectKind::Environment), "NULL"});
  c.push_back({"builtin", RObject::marker(RObjectKind::Builtin), "NULL"});
  c.push_back({"logical scalar", RObject::logical({1}), "TRUE"});
  // Logicals are given by their stored numbers: 0 is FALSE, 1 is TRUE and 2 stands for NA here.
  c.push_back({"logicals", RObject::logical({0, 1, 2}), "c(FALSE, TRUE, NA)"});
  c.push_back({"empty logical", RObject::logical({}), "logical(0)"});
  c.push_back({"negative integer", RObject::integer({-5}), "-5L"});
  // The missing value is written with its type, so that reading the text back gives an integer
  // vector.
  c.push_back({"integer with NA", RObject::integer({1, std::nullopt}), "c(1L, NA_integer_)"});
  c.push_back({"empty integer", RObject::integer({}), "integer(0)"});
  c.push_back({"empty double", RObject::real({}), "numeric(0)"});
  c.push_back({"doubles", RObject::real({2, 2.5}), "c(2, 2.5)"});
  c.push_back({"empty character", RObject::str({}), "character(0)"});
  c.push_back(
      {"strings", RObject::str({std::string("a"), std::nullopt}), "c(\"a\", NA_character_)"});
  c.push_back({"named list", with_names(RObject::list({num(1), RObject::logical({1})}), {"a", ""}),
               "list(a = 1, TRUE)"});
  // Three elements but two names: an NA name and a name beyond the end of the list both leave the
  // element unnamed, and `my var` needs backticks.
  c.push_back({"list with NA and missing names",
               with_names(RObject::list({num(1), num(2), num(3)}), {std::nullopt, "my var"}),
               "list(1, `my var` = 2, 3)"});
  c.push_back({"unnamed list", RObject::list({sym("x")}), "list(x)"});
  c.push_back({"empty list", RObject::list({}), "list()"});
  c.push_back({"symbol", sym("x"), "x"});
  c.push_back({"dots", sym("..."), "..."});
  c.push_back({"dot digit name", sym(".2x"), ".2x"});
  c.push_back({"non-ASCII letters", sym("größe"), "größe"});
  c.push_back({"T is not reserved", sym("T"), "T"});
  c.push_back({"name with a space", sym("my var"), "`my var`"});
  c.push_back({"reserved word", sym("if"), "`if`"});
  c.push_back({"reserved constant", sym("NA_character_"), "`NA_character_`"});
  c.push_back({"leading digit", sym("2x"), "`2x`"});
  c.push_back({"leading underscore", sym("_x"), "`_x`"});
  // A pair list without even a function at its head is no call, so it is written as NULL.
  c.push_back({"empty call", RObject::pair_list({}), "NULL"});
  c.push_back({"plain call", call("f", {named("x", num(1)), arg(sym("y"))}), "f(x = 1, y)"});
  c.push_back({"call without arguments", call("f", std::vector<RObject>{}), "f()"});
  c.push_back({"call of a non-syntactic name", call("my f", {num(1)}), "`my f`(1)"});
  // The function position holds a call instead of a symbol, which the call helper cannot express,
  // so the pair list is built by hand.
  c.push_back({"call of a call",
               [] {
                 RPairItems items;
                 items.push_back(arg(call("::", {sym("pkg"), sym("f")})));
                 items.push_back(arg(sym("x")));
                 return RObject::pair_list(std::move(items));
               }(),
               "pkg::f(x)"});
  c.push_back({"minus of a sum", call("-", {call("+", {sym("a"), sym("b")})}), "-(a + b)"});
  // The parentheses go around an operator call used as an operand even where precedence would not
  // ask for them.
  c.push_back({"sum with a product", call("+", {sym("a"), call("*", {sym("b"), sym("c")})}),
               "a + (b * c)"});
  c.push_back(
      {"product of a sum", call("*", {call("+", {sym("a"), sym("b")}), sym("c")}), "(a + b) * c"});
  c.push_back({"not", call("!", {sym("x")}), "!x"});
  c.push_back({"not of a comparison", call("!", {call("==", {sym("x"), num(1)})}), "!(x == 1)"});
  c.push_back({"unary plus", call("+", {num(1)}), "+1"});
  c.push_back({"colon", call(":", {num(1), sym("n")}), "1:n"});
  c.push_back({"power of a negation", call("^", {sym("x"), call("-", {num(1)})}), "x^(-1)"});
  c.push_back({"dollar", call("$", {sym("x"), sym("y")}), "x$y"});
  c.push_back({"at", call("@", {sym("x"), sym("slot")}), "x@slot"});
  c.push_back(
      {"dollar of a sum", call("$", {call("+", {sym("a"), sym("b")}), sym("y")}), "(a + b)$y"});
  c.push_back({"single bracket",
               call("[", {arg(sym("x")), arg(num(1)), named("drop", RObject::logical({0}))}),
               "x[1, drop = FALSE]"});
  c.push_back(
      {"double bracket", call("[[", {sym("x"), RObject::str({std::string("a")})}), "x[[\"a\"]]"});
  c.push_back({"parentheses", call("(", {sym("x")}), "(x)"});
  c.push_back({"empty braces", call("{", std::vector<RObject>{}), "{  }"});
  c.push_back({"braces", call("{", {sym("a"), sym("b")}), "{ a; b }"});
  c.push_back({"double colon", call("::", {sym("stats"), sym("sd")}), "stats::sd"});
  c.push_back({"triple colon", call(":::", {sym("pkg"), sym("f")}), "pkg:::f"});
  c.push_back({"if", call("if", {sym("a"), num(1)}), "if (a) 1"});
  c.push_back({"if else", call("if", {sym("a"), num(1), num(2)}), "if (a) 1 else 2"});
  c.push_back({"for", call("for", {sym("i"), sym("xs"), sym("i")}), "for (i in xs) i"});
  c.push_back({"while", call("while", {sym("a"), sym("b")}), "while (a) b"});
  // A formal with a missing default is written by its name alone, one with a value as `y = 2`. The
  // NULL in third place does not appear in the text.
  c.push_back({"function",
               call("function", {RObject::pair_list({named("x", missing()), named("y", num(2))}),
                                 sym("x"), RObject()}),
               "function(x, y = 2) x"});
  c.push_back({"function without formals", call("function", {RObject(), num(1)}), "function() 1"});
  c.push_back({"assignment", call("<-", {sym("x"), num(1)}), "x <- 1"});
  c.push_back({"custom infix", call("%in%", {sym("x"), sym("y")}), "x %in% y"});
  c.push_back({"pipe of a call", call("%>%", {sym("x"), call("f", {sym("y")})}), "x %>% f(y)"});
  c.push_back({"formula of two sides", call("~", {sym("y"), sym("x")}), "y ~ x"});
  // An operator with an operand count it has no infix or prefix form for is written as an ordinary
  // call, with its name in backticks; `+` with three operands below goes the same way.
  c.push_back({"one-sided formula", call("~", {sym("x")}), "`~`(x)"});
  c.push_back({"repeat", call("repeat", {sym("x")}), "`repeat`(x)"});
  c.push_back({"break", call("break", std::vector<RObject>{}), "`break`()"});
  c.push_back({"ternary plus", call("+", {num(1), num(2), num(3)}), "`+`(1, 2, 3)"});
  c.push_back(
      {"nested plain call in operator", call("+", {call("f", {sym("x")}), num(1)}), "f(x) + 1"});
  return c;
}

TEST(DeparseTest, WritesValuesAsRCode) {
  for (const DeparseCase &c : cases()) {
    EXPECT_EQ(deparse_r(c.value), c.expected) << c.name;
  }
}

TEST(DeparseTest, AppendsToWhatIsThere) {
  std::string out = "x = ";
  // This overload adds to the string it is given and must leave the earlier content alone.
  deparse_r(out, num(1));
  EXPECT_EQ(out, "x = 1");
}

TEST(DeparseTest, WritesDoublesShortestWithoutExponent) {
  // The expected texts have no exponent, however large or small the value: 1e-7 becomes 0.0000001.
  // Negative zero loses its sign, and the bit pattern of R's real NA is written as NaN.
  const struct {
    double value;
    std::string_view expected;
  } doubles[] = {
      {2, "2"},
      {2.5, "2.5"},
      {3, "3"},
      {-0.0, "0"},
      {-7, "-7"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {1e15, "1000000000000000"},
      {2.5e20, "250000000000000000000"},
      {-1.5, "-1.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::bit_cast<double>(kRealNaBits), "NaN"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto &c : doubles) {
    std::string out;
    deparse_double(out, c.value);
    EXPECT_EQ(out, c.expected) << c.value;
  }
}

TEST(DeparseTest, EscapesOnlyWhatRMustEscapeInStrings) {
  // Quote, backslash, tab, newline and carriage return are escaped; the bell character and
  // non-ASCII letters pass through unchanged. An absent value is the typed NA, without quotes.
  const struct {
    std::optional<std::string_view> value;
    std::string_view expected;
  } strings[] = {
      {std::string_view("a\"b\t"), R"("a\"b\t")"},
      {std::string_view("line\nreturn\r"), R"("line\nreturn\r")"},
      {std::string_view("back\\slash"), R"("back\\slash")"},
      {std::string_view("bell\a"), "\"bell\a\""},
      {std::string_view("café"), "\"café\""},
      {std::nullopt, "NA_character_"},
  };
  for (const auto &c : strings) {
    std::string out;
    deparse_string(out, c.value);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(DeparseTest, TellsInfixOperators) {
  for (const std::string_view name : {"&",  "*",   "+",   "-",   "/",    "<",   "=",  ">",  "|",
                                      "~",  "%%",  "==",  "!=",  "<=",   ">=",  "&&", "||", "<-",
                                      "->", "%/%", "<<-", "->>", "%in%", "%>%", "%o%"}) {
    EXPECT_TRUE(is_infix_operator(name)) << name;
  }
  // Some of these are written between their operands by the deparser, such as `:` and `^`, yet do
  // not count as infix operators here. A single `%` is no operator name, unlike `%o%`.
  for (const std::string_view name : {":", "^", "!", "$", "@", "%", "f", "[", "::", ""}) {
    EXPECT_FALSE(is_infix_operator(name)) << name;
  }
}

// A chain of calls `f(f(...f(x)))` nested `levels` deep below the top.
RObject nested_calls(int levels) {
  // Works from the inside out: 0 levels give `x`, 2 levels give `f(f(x))`.
  RObject value = sym("x");
  for (int i = 0; i < levels; ++i) {
    value = call("f", {std::move(value)});
  }
  return value;
}

TEST(DeparseTest, CutsValuesNestedBeyondTheDepthLimitWithNull) {
  // The top-level call is at depth 0 and its argument at depth 1: 64 calls
  // put `x` at depth 64, still written; one more puts it beyond the limit.
  std::string written = deparse_r(nested_calls(64));
  // 64 calls need 64 closing parentheses: one is part of `f(x)`, the other 63 follow.
  EXPECT_TRUE(written.ends_with("f(x)" + std::string(63, ')'))) << written;
  written = deparse_r(nested_calls(65));
  // With 65 calls the innermost one sits at depth 64 and is still written; its argument at depth
  // 65 becomes NULL.
  EXPECT_TRUE(written.ends_with("f(NULL)" + std::string(64, ')'))) << written;
  // Far deeper input still returns, cut at the same level.
  written = deparse_r(nested_calls(1000));
  // Equal sizes show an equal cut: 65 calls of three characters plus the four of NULL make 199 in
  // both texts.
  EXPECT_EQ(written.size(), deparse_r(nested_calls(65)).size());
}

} // namespace
} // namespace orvex::rindex
