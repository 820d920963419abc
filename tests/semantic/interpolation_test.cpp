// The names that glue and cli templates and `get("...")` read: calls parsed
// from R text, their template literals decoded, split into expressions and
// read by mode; nested markup and nested templates stay bounded.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/semantic/interpolation.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::semantic {
namespace {

using Names = std::vector<std::string>;
using Expressions = std::vector<std::string_view>;

cst::ParseResult parse(std::string_view text) {
  return parser::core::parse(text, parser::core::ParseOptions{});
}

// The outermost call of the text: the first `CALL_EXPR` of a preorder walk.
cst::CstNode first_call(const cst::ParseResult &parsed) {
  for (const cst::WalkEvent event : parsed.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter &&
        event.element.kind() == cst::CstKind::CALL_EXPR) {
      return event.element.as_node();
    }
  }
  return {};
}

std::string copies_of(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// ------------------------------------------------------------ calls

// One expected read: the name, the text of the literal that holds it (its
// first occurrence in the source is the expected range) and the callee
// token's text (its first occurrence is the expected callee range), or null
// when the read has no callee pair.
struct ExpectedRead {
  const char *name;
  const char *literal;
  const char *callee;
};

struct CallCase {
  const char *text;
  std::vector<ExpectedRead> reads;
};

cst::TextSpan span_of(std::string_view text, std::string_view piece) {
  const std::size_t at = text.find(piece);
  EXPECT_NE(at, std::string_view::npos) << piece;
  return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + piece.size())};
}

void expect_reads(const CallCase &c) {
  SCOPED_TRACE(c.text);
  const cst::ParseResult parsed = parse(c.text);
  ASSERT_TRUE(parsed.ok()) << parsed.errors.front().message;
  const cst::CstNode call = first_call(parsed);
  ASSERT_TRUE(call);
  std::vector<TemplateRead> expected;
  for (const ExpectedRead &read : c.reads) {
    TemplateRead r{read.name, span_of(c.text, read.literal), std::nullopt, std::nullopt};
    if (read.callee != nullptr) {
      r.callee = read.callee;
      r.callee_range = span_of(c.text, read.callee);
    }
    expected.push_back(std::move(r));
  }
  const std::vector<TemplateRead> actual = cli_interpolating_function(call);
  std::string actual_names;
  for (const TemplateRead &read : actual) {
    actual_names += " `" + read.name + "`";
  }
  ASSERT_EQ(actual.size(), expected.size()) << "read:" << actual_names;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].range, expected[i].range);
    EXPECT_EQ(actual[i].callee, expected[i].callee);
    EXPECT_EQ(actual[i].callee_range, expected[i].callee_range);
  }
}

TEST(InterpolatingCalls, GlueCallsReadTheNamesOfTheirTemplates) {
  const CallCase cases[] = {
      {R"(glue("Hello {name}"))", {{"name", R"("Hello {name}")", "glue"}}},
      {R"(glue::glue("{x}"))", {{"x", R"("{x}")", nullptr}}},
      {R"(glue:::glue("{x}"))", {{"x", R"("{x}")", nullptr}}},
      {R"("glue"("{x}"))", {{"x", R"("{x}")", R"("glue")"}}},
      // The call's own named arguments are what the template reads.
      {R"(glue("{x}", x = 1))", {}},
      {R"(glue("{x}", y = 1))", {{"x", R"("{x}")", "glue"}}},
      {R"(glue("{x}{y}", "x" = 1))", {{"y", R"("{x}{y}")", "glue"}}},
      // `glue_data` takes its data first: never a template.
      {R"(glue_data(df, "{a}"))", {{"a", R"("{a}")", "glue_data"}}},
      {R"(glue_data("{z}", "{a}"))", {{"a", R"("{a}")", "glue_data"}}},
      {R"(glue_data(.x = df, "{a}"))", {{"a", R"("{a}")", "glue_data"}}},
      {R"(glue_data(, "{a}"))", {{"a", R"("{a}")", "glue_data"}}},
      {R"(glue(, "{a}"))", {{"a", R"("{a}")", "glue"}}},
      // `c()` flattens, in order; each name carries its own literal's span.
      {R"(glue(c("{a}", c("{b}")), "{c}"))",
       {{"a", R"("{a}")", "glue"}, {"b", R"("{b}")", "glue"}, {"c", R"("{c}")", "glue"}}},
      {R"(glue(c(first = "{a}")))", {{"a", R"("{a}")", "glue"}}},
      {R"(glue(base::c("{a}")))", {}},
      {R"(glue(paste("{a}")))", {}},
      {R"(glue(template))", {}},
      // Names in byte order within an expression; every expression and literal
      // reads its names again.
      {R"(glue("{y + x}"))", {{"x", R"("{y + x}")", "glue"}, {"y", R"("{y + x}")", "glue"}}},
      {R"(glue("{a}{a}"))", {{"a", R"("{a}{a}")", "glue"}, {"a", R"("{a}{a}")", "glue"}}},
      {R"(glue("{a}", "{b}"))", {{"a", R"("{a}")", "glue"}, {"b", R"("{b}")", "glue"}}},
      // A literal that does not decode is skipped; the others are read.
      {R"(glue("\q{a}", "{b}"))", {{"b", R"("{b}")", "glue"}}},
      {R"~(glue(r"(a{b}c)"))~", {{"b", R"~(r"(a{b}c)")~", "glue"}}},
      {R"(glue('{x}'))", {{"x", "'{x}'", "glue"}}},
      // What the embedded code binds or quotes is no read.
      {R"(glue("{function(a) a + b}"))", {{"b", R"("{function(a) a + b}")", "glue"}}},
      {R"(glue("{x <- 1; x}"))", {}},
      {R"(glue("{y ~ x}"))", {}},
      {R"(glue("{a {b} c}"))", {}},
      {R"(glue("{{b}}"))", {}},
      // An environment or transformer of the caller's choosing reads names
      // the analysis cannot see.
      {R"(glue("{a}", .envir = env))", {}},
      {R"(glue("{a}", .transformer = f))", {}},
  };
  for (const CallCase &c : cases) {
    expect_reads(c);
  }
}

TEST(InterpolatingCalls, DelimitersAndTheLiteralSwitchComeFromStringArguments) {
  const CallCase cases[] = {
      {R"(glue("<<a>> {b}", .open = "<<", .close = ">>"))", {{"a", R"("<<a>> {b}")", "glue"}}},
      {R"(glue("[a] {b}", .open = "["))", {}},
      {R"(glue("[a} {b}", .open = "["))", {{"a", R"("[a} {b}")", "glue"}}},
      {R"(glue("<a> [b]", .open = "[", .close = "]", .open = "<", .close = ">"))",
       {{"a", R"("<a> [b]")", "glue"}}},
      {R"~(glue("(a)", .open = r"[(]", .close = ')'))~", {{"a", R"~("(a)")~", "glue"}}},
      // A delimiter that is not a decodable, non-empty string literal stops
      // the whole call.
      {R"(glue("{a}", .open = delim))", {}},
      {R"(glue("{a}", .open = ))", {}},
      {R"(glue("{a}", .close = "\q"))", {}},
      {R"(glue("{a}", .open = ""))", {}},
      {R"(glue("{a}", .close = c("}")))", {}},
      // With `.literal = TRUE` quotes hide nothing: `f('` does not parse.
      {R"(glue("{f('}')}"))", {{"f", R"("{f('}')}")", "glue"}}},
      {R"(glue("{f('}')}", .literal = TRUE))", {}},
      {R"(glue("{f('}')}", .literal = T))", {{"f", R"("{f('}')}")", "glue"}}},
      {R"(glue("{f('}')}", .literal = FALSE, .literal = TRUE))", {{"f", R"("{f('}')}")", "glue"}}},
      {R"(glue("{f('}')}", .literal = ))", {{"f", R"("{f('}')}")", "glue"}}},
  };
  for (const CallCase &c : cases) {
    expect_reads(c);
  }
}

TEST(InterpolatingCalls, GlueVariantsReadTheirExpressionsByMode) {
  const CallCase cases[] = {
      // `glue_safe` looks each expression up as one name, unparsed.
      {R"(glue_safe("{a b}"))", {{"a b", R"("{a b}")", "glue_safe"}}},
      {R"(glue_data_safe(df, "{}"))", {{"", R"("{}")", "glue_data_safe"}}},
      // `glue_sql` splices with a trailing `*`.
      {R"(glue_sql("{ids*}", .con = con))", {{"ids", R"("{ids*}")", "glue_sql"}}},
      {R"(glue_data_sql(df, "{ids* }"))", {{"ids", R"("{ids* }")", "glue_data_sql"}}},
      {R"(glue_sql("{a * b}"))",
       {{"a", R"("{a * b}")", "glue_sql"}, {"b", R"("{a * b}")", "glue_sql"}}},
      // `glue_col` styles: the text of a style is not code, its templates are.
      {R"(glue_col("{blue {x}}"))", {{"x", R"("{blue {x}}")", "glue_col"}}},
      {R"(glue_data_col(df, "{red {a} {b}}"))",
       {{"a", R"("{red {a} {b}}")", "glue_data_col"},
        {"b", R"("{red {a} {b}}")", "glue_data_col"}}},
      {R"(glue_col("{a {b} c}"))", {{"b", R"("{a {b} c}")", "glue_col"}}},
  };
  for (const CallCase &c : cases) {
    expect_reads(c);
  }
}

TEST(InterpolatingCalls, CliCallsReadTheirMessageArguments) {
  const CallCase cases[] = {
      {R"(cli_abort("{x}", call = y))", {{"x", R"("{x}")", "cli_abort"}}},
      {R"(cli_abort(call = y, "{x}"))", {}},
      {R"(cli_abort(message = "{m}"))", {{"m", R"("{m}")", "cli_abort"}}},
      {R"(cli::cli_text("{x}"))", {{"x", R"("{x}")", nullptr}}},
      {R"(cli_process_failed(id, "{a}", "{b}"))",
       {{"a", R"("{a}")", "cli_process_failed"}, {"b", R"("{b}")", "cli_process_failed"}}},
      {R"(cli_process_failed(id = i, "{a}", "{b}", "{c}"))",
       {{"a", R"("{a}")", "cli_process_failed"}, {"b", R"("{b}")", "cli_process_failed"}}},
      {R"(cli_status_clear(id, "{a}"))", {}},
      {R"(cli_process_done(id, "{a}"))", {{"a", R"("{a}")", "cli_process_done"}}},
      {R"(cli_process_done("{a}"))", {}},
      {R"(cli_progress_along(xs, "{a}"))", {{"a", R"("{a}")", "cli_progress_along"}}},
      {R"(cli_status_update(id, "{a}"))", {{"a", R"("{a}")", "cli_status_update"}}},
      {R"(cli_text(text = "{a}"))", {{"a", R"("{a}")", "cli_text"}}},
      {R"(cli_text(other = "{a}"))", {}},
      {R"(cli_progress_step(msg_done = "{a}", msg_failed = "{b}"))",
       {{"a", R"("{a}")", "cli_progress_step"}, {"b", R"("{b}")", "cli_progress_step"}}},
      // Named arguments of cli calls are not the template's: `x` is read.
      {R"(cli_text("{x}", x = 1))", {{"x", R"("{x}")", "cli_text"}}},
      {R"(cli_bullets(c("{a}", "*" = "{b}")))",
       {{"a", R"("{a}")", "cli_bullets"}, {"b", R"("{b}")", "cli_bullets"}}},
      // Markup is no code; the templates inside it are.
      {R"(cli_text("{.emph {n}} item{?s}"))", {{"n", R"("{.emph {n}} item{?s}")", "cli_text"}}},
      {R"(cli_h1("{ .cls x}"))", {}},
      {R"(format_inline("{.val {x}} and {.pkg {y}}"))",
       {{"x", R"("{.val {x}} and {.pkg {y}}")", "format_inline"},
        {"y", R"("{.val {x}} and {.pkg {y}}")", "format_inline"}}},
      {R"(cli_text("{x}", .envir = e))", {}},
  };
  for (const CallCase &c : cases) {
    expect_reads(c);
  }
}

TEST(InterpolatingCalls, OnlyTheListedCalleesUnderTheirOwnPackageInterpolate) {
  const CallCase cases[] = {
      {R"(dplyr::glue("{a}"))", {}},
      {R"(cli::glue("{a}"))", {}},
      {R"(glue::cli_text("{a}"))", {}},
      {R"(Glue("{a}"))", {}},
      {R"(glue2("{a}"))", {}},
      {R"(paste("{a}"))", {}},
      // A backquoted callee keeps its backquotes, so it names no listed
      // function; a callee that is no name token has no name at all.
      {"`glue`(\"{a}\")", {}},
      {R"(x$glue("{a}"))", {}},
      {R"(f()("{a}"))", {}},
  };
  for (const CallCase &c : cases) {
    expect_reads(c);
  }
}

TEST(InterpolatingCalls, GetReadsTheNameItsStringSpells) {
  const CallCase cases[] = {
      {R"(get("x"))", {{"x", R"("x")", "get"}}},
      {R"(get(x = "x"))", {{"x", R"("x")", "get"}}},
      {R"(base::get("x"))", {{"x", R"("x")", nullptr}}},
      {R"(get("my var"))", {{"my var", R"("my var")", "get"}}},
      {R"~(get(r"(a\b)"))~", {{"a\\b", R"~(r"(a\b)")~", "get"}}},
      {R"(get("\x41"))", {{"A", R"("\x41")", "get"}}},
      {R"(get(inherits = FALSE, "y"))", {{"y", R"("y")", "get"}}},
      {R"(get("b", x = "a"))", {{"a", R"("a")", "get"}}},
      {R"(get("x", envir = e))", {}},
      {R"(get("x", pos = 2))", {}},
      {R"(get(name))", {}},
      {R"(get())", {}},
      {R"(get("\q"))", {}},
      {R"(utils::get("x"))", {}},
  };
  for (const CallCase &c : cases) {
    expect_reads(c);
  }
}

TEST(InterpolatingCalls, TheHelpersReadArgumentsAsWritten) {
  const cst::ParseResult parsed = parse(R"(glue::glue(x = "a", "b", c(c("d"), e), .open = y))");
  ASSERT_TRUE(parsed.ok());
  const cst::CstNode call = first_call(parsed);
  EXPECT_EQ(callee_package(call), "glue");
  EXPECT_TRUE(call_has_named_arg(call, "x"));
  EXPECT_TRUE(call_has_named_arg(call, ".open"));
  EXPECT_FALSE(call_has_named_arg(call, "b"));

  std::vector<std::optional<std::string_view>> strings;
  std::vector<TemplateLiteral> literals;
  for (const ast::Arg arg : ast::args_of(call)) {
    const std::optional<cst::CstToken> token = arg_string_token(arg.node());
    strings.push_back(token ? std::optional(token->text()) : std::nullopt);
    collect_template_literals(arg.value(), literals);
  }
  const std::vector<std::optional<std::string_view>> expected_strings = {
      R"("a")", R"("b")", std::nullopt, std::nullopt};
  EXPECT_EQ(strings, expected_strings);
  const std::string_view text = parsed.tree->text();
  const std::vector<TemplateLiteral> expected_literals = {
      {R"("a")", span_of(text, R"("a")")},
      {R"("b")", span_of(text, R"("b")")},
      {R"("d")", span_of(text, R"("d")")},
  };
  EXPECT_EQ(literals, expected_literals);

  const cst::ParseResult plain = parse("get(1)");
  EXPECT_EQ(callee_package(first_call(plain)), std::nullopt);
  const TemplateRead read = make_interpolated_read(first_call(plain), "v", {4, 5});
  EXPECT_EQ(read, (TemplateRead{"v", {4, 5}, "get", cst::TextSpan{0, 3}}));
  EXPECT_TRUE(cli_interpolating_function(plain.root()).empty());
}

// Embedded code that holds a template of its own: the model builder reads
// the templates of the calls it walks, so `analyze_interpolated_code`
// follows them, at most `kMaxCodeNesting` levels deep.
TEST(InterpolatingCalls, NestedTemplatesReadWhatTheBuilderFollows) {
  const CallCase cases[] = {
      {R"(glue("{glue('{z}')}"))",
       {{"glue", R"("{glue('{z}')}")", "glue"}, {"z", R"("{glue('{z}')}")", "glue"}}},
      // `z` is the inner function's parameter.
      {R"(glue("{function(z) glue('{z} {w}')}"))",
       {{"glue", R"("{function(z) glue('{z} {w}')}")", "glue"},
        {"w", R"("{function(z) glue('{z} {w}')}")", "glue"}}},
      // A local `glue` is no interpolating function.
      {R"(glue("{glue <- function(...) 1; glue('{z}')}"))", {}},
  };
  for (const CallCase &c : cases) {
    expect_reads(c);
  }
}

// ------------------------------------------------------ template strings

TEST(TemplateStrings, DecodingIsByteExact) {
  struct Case {
    std::string_view literal;
    std::optional<std::string_view> value;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {R"("")", ""},
      {R"('')", ""},
      {R"("plain é text")", "plain é text"},
      {R"('say "hi"')", R"(say "hi")"},
      {R"("\n\r\t")", "\n\r\t"},
      {R"("\a\b\f\v")", "\a\b\f\v"},
      {R"("\\ \" \'")", R"(\ " ')"},
      {R"("\101")", "A"},
      {R"("\1018")", "A8"},
      {R"("\7")", "\x07"},
      {R"("\0")", "\0"sv},
      {R"("\351")", "\u00e9"},
      {R"("\777")", "\u01ff"},
      {R"("\x41")", "A"},
      {R"("\x4g")", "\x04g"},
      {R"("\xe9")", "\u00e9"},
      {R"("\x414")", "A4"},
      {R"("\u00e9")", "\u00e9"},
      {R"("\u00e9f")", "\u00e9f"},
      {R"("\uFFFF")", "\uffff"},
      {R"("\U0001F600")", "\U0001F600"},
      {R"("\U0010FFFF")", "\U0010FFFF"},
      {"\"a\\\nb\"", "ab"},
      {"\"a\\\r\nb\"", "ab"},
      {"\"a\\\rb\"", "ab"},
      {R"~(r"(a{b}c)")~", "a{b}c"},
      {R"(R'-[x]-')", "x"},
      {R"(r"{x}")", "x"},
      {R"~(r"()")~", ""},
      {R"~(r"---(a)--)---")~", "a)--"},
      {R"~(r"(\n)")~", R"(\n)"},
      // Failures.
      {R"("\u{e9}")", std::nullopt},
      {R"("\U{1F600}")", std::nullopt},
      {R"("\q")", std::nullopt},
      {R"("\8")", std::nullopt},
      {R"("\`")", std::nullopt},
      {R"("\uD800")", std::nullopt},
      {R"("\uDFFF")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("\u12g4")", std::nullopt},
      {R"("\U0000D800")", std::nullopt},
      {R"("\U00110000")", std::nullopt},
      {R"("\U1F600")", std::nullopt},
      {R"("\x")", std::nullopt},
      {R"("\xg")", std::nullopt},
      {R"("abc\")", std::nullopt},
      {R"("a')", std::nullopt},
      {R"(")", std::nullopt},
      {"", std::nullopt},
      {"`x`", std::nullopt},
      {"name", std::nullopt},
      {R"(r"(x]")", std::nullopt},
      {R"~(r"-(x)")~", std::nullopt},
      {R"(r"(x)-")", std::nullopt},
      {R"(r"(x)')", std::nullopt},
      {R"(r"<x>")", std::nullopt},
      {R"(r"---")", std::nullopt},
      // Four bytes are too short for a raw string, and `r` opens no quote.
      {R"(r"x")", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.literal);
    const std::optional<std::string> value = decode_string_literal(c.literal);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.value);
    }
  }
}

TEST(TemplateStrings, ScanningFindsTheExpressionsBetweenDelimiters) {
  struct Case {
    std::string_view text;
    TemplateMode mode;
    bool literal;
    Expressions expressions;
    std::string_view open = "{";
    std::string_view close = "}";
  };
  constexpr TemplateMode kGlue = TemplateMode::Glue;
  constexpr TemplateMode kCli = TemplateMode::CliMarkup;
  const Case cases[] = {
      {"a {b} c", kGlue, false, {"b"}},
      {"{{b}}", kGlue, false, {}},
      {"{{{b}}}", kGlue, false, {"b"}},
      {"{a}{b}", kGlue, false, {"a", "b"}},
      {"{a {b} c}", kGlue, false, {"a {b} c"}},
      // Outside expressions quotes, comments and closing braces are text.
      {"} \"{a}\" # {b}", kGlue, false, {"a", "b"}},
      // Quotes hide delimiters; a backslash inside one skips a byte.
      {"{f('}')}", kGlue, false, {"f('}')"}},
      {"{f('}')}", kGlue, true, {"f('"}},
      {"{\"}\" + `}`}", kGlue, false, {"\"}\" + `}`"}},
      {R"({'\'}'})", kGlue, false, {R"('\'}')"}},
      // A comment runs to the line feed and hides what it holds.
      {"{x # note }\n}", kGlue, false, {"x # note }\n"}},
      {"{x # note }\n}", kGlue, true, {"x # note "}},
      // Unfinished expressions are dropped; what came before stays.
      {"{x", kGlue, false, {}},
      {"{x # note", kGlue, false, {}},
      {"{a}{b", kGlue, false, {"a"}},
      {"{a} {", kGlue, false, {"a"}},
      {"{a}{'b}", kGlue, false, {"a"}},
      {"{}", kGlue, false, {""}},
      {"<<a>> {b}", kGlue, false, {"a"}, "<<", ">>"},
      {"<<<<a>> <<b <<c>> >>", kGlue, false, {"b <<c>> "}, "<<", ">>"},
      {"{a}", kGlue, false, {}, "", "}"},
      {"{a}", kGlue, false, {}, "{", ""},
      // cli markup is scanned again for the templates inside it.
      {"{.emph {n}} item{?s}", kCli, false, {"n"}},
      {"{ .cls x}", kCli, false, {}},
      {"{n}", kCli, false, {"n"}},
      {"{.val {x}}", kCli, false, {"x"}},
      {"{.val x}", kCli, false, {}},
      {"{.a {.b {c}} {d}} {e}", kCli, false, {"c", "d", "e"}},
      {"{.a {.b {c}} {d}} {e}", kGlue, false, {".a {.b {c}} {d}", "e"}},
      {"{.a '{b}'}", kCli, false, {"b"}},
      {"{\n#x\n}", kCli, false, {}},
      {"{#x\n{y}}", kCli, true, {"y"}},
      {"{.a {b}", kCli, false, {}},
      {"{.a {b} {c}", kCli, false, {}},
      // An inner template left open ends only the markup that holds it.
      {"{.a '{b' {c}} {d}", kCli, false, {"d"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scan_interpolation_braces(c.text, c.open, c.close, c.mode, c.literal), c.expressions);
  }
}

TEST(TemplateStrings, ExpressionsReadNamesByMode) {
  struct Case {
    std::string_view expression;
    TemplateMode mode;
    Names names;
  };
  constexpr TemplateMode kGlue = TemplateMode::Glue;
  const Case cases[] = {
      {"x + y", kGlue, {"x", "y"}},
      {"b + a + b", kGlue, {"a", "b"}},
      {"f(x)", kGlue, {"f", "x"}},
      {"z$y", kGlue, {"z"}},
      {"pkg::f(x)", kGlue, {"x"}},
      {"`a b` + 1", kGlue, {"`a b`"}},
      {"function(a) a + b", kGlue, {"b"}},
      {"x <- 1; x", kGlue, {}},
      {"x; x <- 1", kGlue, {}},
      {"y ~ x", kGlue, {}},
      {"TRUE", kGlue, {}},
      {"", kGlue, {}},
      {"a {b} c", kGlue, {}},
      {"x +", kGlue, {}},
      {"n", TemplateMode::CliMarkup, {"n"}},
      {"x + y", TemplateMode::GlueSafe, {"x + y"}},
      {"", TemplateMode::GlueSafe, {""}},
      {"ids*", TemplateMode::GlueSql, {"ids"}},
      {"ids* ", TemplateMode::GlueSql, {"ids"}},
      {" ids *\n", TemplateMode::GlueSql, {"ids"}},
      {"a * b", TemplateMode::GlueSql, {"a", "b"}},
      {"*", TemplateMode::GlueSql, {}},
      {"ids**", TemplateMode::GlueSql, {}},
      {"x", TemplateMode::GlueCol, {"x"}},
      {"blue {x}", TemplateMode::GlueCol, {"x"}},
      {"a {b} c", TemplateMode::GlueCol, {"b"}},
      {"blue {red {y}} {z + y}", TemplateMode::GlueCol, {"y", "y", "z"}},
      {"blue {{x}}", TemplateMode::GlueCol, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(interpolated_expression_names(c.expression, "{", "}", c.mode, false), c.names);
  }
}

TEST(TemplateStrings, CodeReadsItsFreeNamesOrNothingWhenItDoesNotParse) {
  struct Case {
    std::string code;
    std::optional<Names> names;
  };
  const Case cases[] = {
      {"x + y", Names{"x", "y"}},
      {"", Names{}},
      {"g <- function() h(k); g()", Names{"h", "k"}},
      {"y ~ x + z", Names{}},
      {"x +", std::nullopt},
      {"f(", std::nullopt},
      {"'open", std::nullopt},
      {"a {b}", std::nullopt},
      // Code nested deeper than `kMaxCodeTreeDepth` tree levels reads nothing.
      {copies_of("(", 20) + "x" + copies_of(")", 20), Names{"x"}},
      {copies_of("(", 100) + "x" + copies_of(")", 100), Names{}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(analyze_interpolated_code(c.code), c.names);
  }
}

// ------------------------------------------------------------ bounds

// Markup inside markup is scanned again at every level, and a style's text
// is parsed before it is split; past `kMaxTemplateNesting` and
// `kMaxStyleNesting` levels the innermost template is not reached, so a deep
// input costs a bounded number of passes over its text.
TEST(TemplateStrings, DeepMarkupAndStylesStayBounded) {
  // Styles parse their text at every level, so they need less depth to go
  // far past their bound.
  constexpr std::size_t kDeepMarkup = 100'000;
  constexpr std::size_t kDeepStyles = 10'000;
  const auto markup = [](std::size_t depth) {
    return copies_of("{.a ", depth) + "{x}" + copies_of("}", depth);
  };
  const auto styles = [](std::size_t depth) {
    return copies_of("blue {", depth) + "x" + copies_of("}", depth);
  };
  EXPECT_EQ(scan_interpolation_braces(markup(40), "{", "}", TemplateMode::CliMarkup, false),
            Expressions{"x"});
  EXPECT_EQ(interpolated_expression_names(styles(5), "{", "}", TemplateMode::GlueCol, false),
            Names{"x"});

  // Through calls parsed from R text, on a worker's stack.
  const std::string texts[] = {
      "cli_text(\"" + markup(kDeepMarkup) + "\")",
      "glue_col(\"{" + styles(kDeepStyles) + "}\")",
  };
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.substr(0, 12));
    const cst::ParseResult parsed = parse(text);
    ASSERT_TRUE(parsed.ok());
    std::optional<std::vector<TemplateRead>> reads;
    orvex::test::run_with_small_stack(
        [&] { reads = cli_interpolating_function(first_call(parsed)); });
    ASSERT_TRUE(reads.has_value());
    EXPECT_TRUE(reads->empty());
  }
}

// `levels` glue calls, each in the template of the one around it, the
// innermost reading `x`; raw strings with one more dash per level need no
// escapes: glue(r"({glue(r"-({x})-")})").
std::string nested_glue(std::size_t levels, std::string_view around_call = "") {
  std::string text = "{x}";
  for (std::size_t k = levels; k-- > 0;) {
    const std::string dashes(k, '-');
    std::string call = std::string(around_call) + "glue(r\"" + dashes + "(" + text + ")" + dashes +
                       "\")" + copies_of(")", around_call.size());
    text = k == 0 ? std::move(call) : "{" + call + "}";
  }
  return text;
}

// Nested templates re-enter the model builder once per level, so the levels
// are bounded, and so is the depth of the code at each level: deep nesting
// neither exhausts a worker's stack nor is followed to the end.
TEST(InterpolatingCalls, NestedTemplatesStayBounded) {
  struct Case {
    const char *name;
    std::string text;
    Names names;
  };
  const Case cases[] = {
      {"five levels", nested_glue(5), {"glue", "x"}},
      {"twenty levels", nested_glue(20), {"glue"}},
      {"twenty levels in shallow code", nested_glue(20, copies_of("(", 15)), {"glue"}},
      {"twenty levels in code as deep as the parser allows",
       nested_glue(20, copies_of("(", 500)),
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const cst::ParseResult parsed = parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front().message;
    std::optional<std::vector<TemplateRead>> reads;
    orvex::test::run_with_small_stack(
        [&] { reads = cli_interpolating_function(first_call(parsed)); });
    ASSERT_TRUE(reads.has_value());
    Names names;
    for (const TemplateRead &read : *reads) {
      names.push_back(read.name);
    }
    EXPECT_EQ(names, c.names);
  }
}

} // namespace
} // namespace orvex::semantic
