// The model of small texts, as a compact dump: scopes, bindings with their
// kinds, scopes, loops and use, reads with their flags and the bindings each
// reaches, and the package lists (see model_dump.hpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/verify.hpp"
#include "tests/semantic/model_dump.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::semantic {
namespace {

struct BuilderCase {
  const char *name;
  const char *text;
  const char *dump;
};

SemanticModel model_of(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  return build_semantic_model(parsed.root());
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// Each text's model keeps its invariants and dumps as expected.
void check_cases(std::span<const BuilderCase> cases) {
  for (const BuilderCase &c : cases) {
    SCOPED_TRACE(c.name);
    const SemanticModel model = model_of(c.text);
    const auto verified = verify_model(model);
    EXPECT_TRUE(verified.has_value()) << (verified ? "" : verified.error());
    EXPECT_EQ(testing::dump_model(model), c.dump) << c.text;
  }
}

TEST(SemanticBuilder, ModelsOfSmallTexts) {
  const BuilderCase cases[] = {
      {"empty", "",
       R"(scope 0 file 0..0
)"},
      {"one assignment", "x <- 1",
       R"(scope 0 file 0..6
binding 0 x assignment in 0 at 0..1
)"},
      {"function parameter before name", "f <- function(a) a",
       R"(scope 0 file 0..18
scope 1 function 5..18 in 0
binding 0 a parameter in 1 at 14..15 used
binding 1 f assignment in 0 at 0..1
read 0 a in 1 at 17..18 -> 0
)"},
      {"backquoted names are other names", "`x` <- 1; x; y <- 1; `y`",
       R"(scope 0 file 0..24
binding 0 `x` assignment in 0 at 0..3
binding 1 y assignment in 0 at 13..14
read 0 x in 0 at 10..11 -> none
read 1 `y` in 0 at 21..24 -> none
)"},
      {"string target loses its quotes", "\"x\" <- 1; x",
       R"(scope 0 file 0..11
binding 0 x assignment in 0 at 0..3 used
read 0 x in 0 at 10..11 -> 0
)"},
      {"right arrow and equals bind", "1 -> x; y = 2",
       R"(scope 0 file 0..13
binding 0 x assignment in 0 at 5..6
binding 1 y assignment in 0 at 8..9
)"},
      {"walrus binds nothing", "x := 1",
       R"(scope 0 file 0..6
read 0 x in 0 at 0..1 nse -> none
)"},
      {"super assignment in the file scope", "f <- function() x <<- 1",
       R"(scope 0 file 0..23
scope 1 function 5..23 in 0
binding 0 x super in 0 at 16..17
binding 1 f assignment in 0 at 0..1
)"},
      {"super assignment one function out", "f <- function() { g <- function() y <<- 1 }",
       R"(scope 0 file 0..43
scope 1 function 5..43 in 0
scope 2 function 23..41 in 1
binding 0 y super in 1 at 34..35
binding 1 g assignment in 1 at 18..19
binding 2 f assignment in 0 at 0..1
)"},
      {"defaults are deferred", "function(x, y = x) y",
       R"(scope 0 file 0..20
scope 1 function 0..20 in 0
binding 0 x parameter in 1 at 9..10 used
binding 1 y parameter in 1 at 12..13 used
read 0 x in 1 at 16..17 deferred -> 0
read 1 y in 1 at 19..20 -> 1
)"},
      {"for loop", "for (i in seq_len(n)) total <- total + i",
       R"(scope 0 file 0..40
binding 0 i for in 0 at 5..6 loop 0..40 used
binding 1 total assignment in 0 at 22..27 loop 0..40 used
read 0 seq_len in 0 at 10..17 -> none
read 1 n in 0 at 18..19 -> none
read 2 total in 0 at 31..36 -> 1
read 3 i in 0 at 39..40 -> 0
)"},
      {"named arguments are not reads", "f(a = b); f(\"a\" = b)",
       R"(scope 0 file 0..20
read 0 f in 0 at 0..1 -> none
read 1 b in 0 at 6..7 -> none
read 2 f in 0 at 10..11 -> none
read 3 b in 0 at 18..19 -> none
)"},
      {"member access reads the object", "x$y; x@y; x$a$b$c",
       R"(scope 0 file 0..17
read 0 x in 0 at 0..1 -> none
read 1 x in 0 at 5..6 -> none
read 2 x in 0 at 10..11 -> none
)"},
      {"namespace access", "pkg::f(x); pkg:::g(y); \"pkg\"::h",
       R"(scope 0 file 0..31
read 0 x in 0 at 7..8 -> none
read 1 y in 0 at 19..20 -> none
used pkg
used pkg
used pkg
qualified f
qualified g
qualified h
)"},
      {"replacement call", "names(x) <- v",
       R"(scope 0 file 0..13
read 0 v in 0 at 12..13 -> none
read 1 `names<-` in 0 at 0..5 -> none
read 2 x in 0 at 6..7 -> none
)"},
      {"never read", "...; ..1; TRUE; NULL; Inf; .Generic; T; F; .x",
       R"(scope 0 file 0..45
read 0 T in 0 at 37..38 -> none
read 1 F in 0 at 40..41 -> none
read 2 .x in 0 at 43..45 -> none
)"},
      {"empty function", "function() NULL",
       R"(scope 0 file 0..15
scope 1 function 0..15 in 0
)"},
      {"read before binding is free", "print(y)\ny <- 1",
       R"(scope 0 file 0..15
binding 0 y assignment in 0 at 9..10
read 0 print in 0 at 0..5 -> none
read 1 y in 0 at 6..7 -> none
)"},
      {"function body sees later bindings", "f <- function() y\ny <- 1",
       R"(scope 0 file 0..24
scope 1 function 5..17 in 0
binding 0 f assignment in 0 at 0..1
binding 1 y assignment in 0 at 18..19 used
read 0 y in 1 at 16..17 -> 1
)"},
      {"earlier read in a body goes outward", "z <- 0\nf <- function() { z; z <- 1 }",
       R"(scope 0 file 0..36
scope 1 function 12..36 in 0
binding 0 z assignment in 0 at 0..1 used
binding 1 z assignment in 1 at 28..29
binding 2 f assignment in 0 at 7..8
read 0 z in 1 at 25..26 -> 0
)"},
      {"an assignment does not see itself", "x <- x + 1",
       R"(scope 0 file 0..10
binding 0 x assignment in 0 at 0..1
read 0 x in 0 at 5..6 -> none
)"},
      {"an assignment sees the one before", "x <- 0\nx <- x + 1",
       R"(scope 0 file 0..17
binding 0 x assignment in 0 at 0..1 used
binding 1 x assignment in 0 at 7..8
read 0 x in 0 at 12..13 -> 0
)"},
      {"a super assignment does not see itself", "f <- function() x <<- x + 1",
       R"(scope 0 file 0..27
scope 1 function 5..27 in 0
binding 0 x super in 0 at 16..17
binding 1 f assignment in 0 at 0..1
read 0 x in 1 at 22..23 -> none
)"},
      {"a super assignment sees an earlier binding", "x <- 0\nf <- function() x <<- x + 1",
       R"(scope 0 file 0..34
scope 1 function 12..34 in 0
binding 0 x assignment in 0 at 0..1 used
binding 1 x super in 0 at 23..24
binding 2 f assignment in 0 at 7..8
read 0 x in 1 at 29..30 -> 0
)"},
      {"right arrow does not see itself", "x + 1 -> x",
       R"(scope 0 file 0..10
binding 0 x assignment in 0 at 9..10
read 0 x in 0 at 0..1 -> none
)"},
      {"loops see later bindings", "for (i in 1:3) { if (i > 1) print(acc); acc <- i }",
       R"(scope 0 file 0..50
binding 0 i for in 0 at 5..6 loop 0..50 used
binding 1 acc assignment in 0 at 40..43 loop 0..50 used
read 0 i in 0 at 21..22 -> 0
read 1 print in 0 at 28..33 -> none
read 2 acc in 0 at 34..37 -> 1
read 3 i in 0 at 47..48 -> 0
)"},
      {"defaults see later parameters", "function(a = b, b = 1) a",
       R"(scope 0 file 0..24
scope 1 function 0..24 in 0
binding 0 a parameter in 1 at 9..10 used
binding 1 b parameter in 1 at 16..17 used
read 0 b in 1 at 13..14 deferred -> 1
read 1 a in 1 at 23..24 -> 0
)"},
      {"both branches", "if (p) x <- 1 else x <- 2\nprint(x)",
       R"(scope 0 file 0..34
binding 0 x assignment in 0 at 7..8 used
binding 1 x assignment in 0 at 19..20 used
read 0 p in 0 at 4..5 -> none
read 1 print in 0 at 26..31 -> none
read 2 x in 0 at 32..33 -> 0 1
)"},
      {"ordinary and other user operators", "a %in% b; c %foo% d",
       R"(scope 0 file 0..19
read 0 `%in%` in 0 at 2..6 -> none
read 1 a in 0 at 0..1 -> none
read 2 b in 0 at 7..8 -> none
read 3 `%foo%` in 0 at 12..17 nse -> none
read 4 c in 0 at 10..11 nse -> none
read 5 d in 0 at 18..19 nse -> none
)"},
      {"formulas", "y ~ x + z; ~ w",
       R"(scope 0 file 0..14
read 0 y in 0 at 0..1 nse -> none
read 1 x in 0 at 4..5 nse -> none
read 2 z in 0 at 8..9 nse -> none
read 3 w in 0 at 13..14 nse -> none
)"},
      {"chains of operators", "a %>% b %>% c",
       R"(scope 0 file 0..13
read 0 `%>%` in 0 at 8..11 -> none
read 1 `%>%` in 0 at 2..5 -> none
read 2 a in 0 at 0..1 -> none
read 3 b in 0 at 6..7 -> none
read 4 c in 0 at 12..13 -> none
)"},
      {"each read once per binding", "x <- 1; f(x, x)",
       R"(scope 0 file 0..15
binding 0 x assignment in 0 at 0..1 used
read 0 f in 0 at 8..9 -> none
read 1 x in 0 at 10..11 -> 0
read 2 x in 0 at 13..14 -> 0
)"},
      {"else if ladder", "if (a) b else if (c) d else e",
       R"(scope 0 file 0..29
read 0 a in 0 at 4..5 -> none
read 1 b in 0 at 7..8 -> none
read 2 c in 0 at 18..19 -> none
read 3 d in 0 at 21..22 -> none
read 4 e in 0 at 28..29 -> none
)"},
      {"while and repeat loops", "while (k) { k <- f(k) }; repeat { m <- 1; break }",
       R"(scope 0 file 0..49
binding 0 k assignment in 0 at 12..13 loop 0..23 used
binding 1 m assignment in 0 at 34..35 loop 25..49
read 0 k in 0 at 7..8 -> 0
read 1 f in 0 at 17..18 -> none
read 2 k in 0 at 19..20 -> 0
read 3 break in 0 at 42..47 -> none
)"},
      {"errors still give reads", "f(x, ; y <- ",
       R"(scope 0 file 0..12
read 0 f in 0 at 0..1 -> none
read 1 x in 0 at 2..3 -> none
read 2 y in 0 at 7..8 -> none
)"},
  };
  check_cases(cases);
}

// Non-standard evaluation: formulas, quoting, data masking, modelling and
// data.table calls, and the calls that load packages, name routines, bind
// datasets, defer code or forward parameters.
TEST(SemanticBuilder, NonStandardEvaluationAndSpecialCalls) {
  const BuilderCase cases[] = {
      {"qualified data masking", "dplyr::filter(df, x > 1)",
       R"(scope 0 file 0..24
read 0 df in 0 at 14..16 nse -> none
read 1 x in 0 at 18..19 nse -> none
used dplyr
qualified filter
)"},
      {"data masking linked to its function", "filter(df, x > 1)",
       R"(scope 0 file 0..17
read 0 filter in 0 at 0..6 -> none
read 1 df in 0 at 7..9 nse -> none
read 2 x in 0 at 11..12 nse -> none
)"},
      {"a local function clears the mark", "filter <- function(d, ...) d\nfilter(df, x > 1)",
       R"(scope 0 file 0..46
scope 1 function 10..28 in 0
binding 0 d parameter in 1 at 19..20 used
binding 1 ... parameter in 1 at 22..25
binding 2 filter assignment in 0 at 0..6 used
read 0 d in 1 at 27..28 -> 0
read 1 filter in 0 at 29..35 -> 2
read 2 df in 0 at 36..38 -> none
read 3 x in 0 at 40..41 -> none
)"},
      {"modelling call with data", "lm(y ~ x, data = d, subset = z > 0)",
       R"(scope 0 file 0..35
read 0 lm in 0 at 0..2 -> none
read 1 y in 0 at 3..4 nse -> none
read 2 x in 0 at 7..8 nse -> none
read 3 d in 0 at 17..18 -> none
read 4 z in 0 at 29..30 nse -> none
)"},
      {"modelling call without data", "lm(y ~ x, subset = z > 0)",
       R"(scope 0 file 0..25
read 0 lm in 0 at 0..2 -> none
read 1 y in 0 at 3..4 nse -> none
read 2 x in 0 at 7..8 nse -> none
read 3 z in 0 at 19..20 -> none
)"},
      {"a formula with data masks the other arguments", "plot(y ~ x, data = d, col = z)",
       R"(scope 0 file 0..30
read 0 plot in 0 at 0..4 -> none
read 1 y in 0 at 5..6 nse -> none
read 2 x in 0 at 9..10 nse -> none
read 3 d in 0 at 19..20 -> none
read 4 z in 0 at 28..29 nse -> none
)"},
      {"data without a value masks nothing", "plot(y ~ x, data = , col = z)",
       R"(scope 0 file 0..29
read 0 plot in 0 at 0..4 -> none
read 1 y in 0 at 5..6 nse -> none
read 2 x in 0 at 9..10 nse -> none
read 3 z in 0 at 27..28 -> none
)"},
      {"quoted assignment binds nothing", "quote(x <- y)",
       R"(scope 0 file 0..13
read 0 quote in 0 at 0..5 -> none
read 1 y in 0 at 11..12 nse -> none
)"},
      {"quoted function still binds", "quote(function(a) a)",
       R"(scope 0 file 0..20
scope 1 function 6..19 in 0
binding 0 a parameter in 1 at 15..16 used
read 0 quote in 0 at 0..5 -> none
read 1 a in 1 at 18..19 nse -> 0
)"},
      {"bquote unquotes", "bquote(f(.(a)))",
       R"(scope 0 file 0..15
read 0 bquote in 0 at 0..6 -> none
read 1 f in 0 at 7..8 nse -> none
read 2 a in 0 at 11..12 -> none
)"},
      {"rlang injection", "expr(g(!!b)); quo(h(!!!c)); quos({{ d }})",
       R"(scope 0 file 0..41
read 0 expr in 0 at 0..4 -> none
read 1 g in 0 at 5..6 nse -> none
read 2 b in 0 at 9..10 -> none
read 3 quo in 0 at 14..17 -> none
read 4 h in 0 at 18..19 nse -> none
read 5 c in 0 at 23..24 -> none
read 6 quos in 0 at 28..32 -> none
read 7 d in 0 at 36..37 -> none
)"},
      {"data table by argument", "dt[, .(total = sum(v)), by = grp]",
       R"(scope 0 file 0..33
read 0 dt in 0 at 0..2 -> none
read 1 sum in 0 at 15..18 nse -> none
read 2 v in 0 at 19..20 nse -> none
read 3 grp in 0 at 29..32 nse -> none
)"},
      {"data table known name", "dt <- data.table(a = 1)\ndt[x > 1]\nother[x > 1]",
       R"(scope 0 file 0..46
binding 0 dt assignment in 0 at 0..2 used
read 0 data.table in 0 at 6..16 -> none
read 1 dt in 0 at 24..26 -> 0
read 2 x in 0 at 27..28 nse -> none
read 3 other in 0 at 34..39 -> none
read 4 x in 0 at 40..41 -> none
)"},
      {"data table name grows in walk order", "dt[x > 1]\ndt <- fread(\"f\")",
       R"(scope 0 file 0..26
binding 0 dt assignment in 0 at 10..12
read 0 dt in 0 at 0..2 -> none
read 1 x in 0 at 3..4 -> none
read 2 fread in 0 at 16..21 -> none
)"},
      // The one sign of data.table here is the last token in the brackets.
      {"a special symbol makes a data table", "d[x, .N]",
       R"(scope 0 file 0..8
read 0 d in 0 at 0..1 -> none
read 1 x in 0 at 2..3 nse -> none
read 2 .N in 0 at 5..7 nse -> none
)"},
      {"setDT makes a data table", "setDT(d)\nd[y > 1]",
       R"(scope 0 file 0..17
read 0 setDT in 0 at 0..5 -> none
read 1 d in 0 at 6..7 -> none
read 2 d in 0 at 9..10 -> none
read 3 y in 0 at 11..12 nse -> none
)"},
      {"library at top level", "library(dplyr); require(\"tidyr\")",
       R"(scope 0 file 0..32
read 0 library in 0 at 0..7 -> none
read 1 require in 0 at 16..23 -> none
attached dplyr at 8..13
attached tidyr at 24..31
used dplyr
used tidyr
)"},
      {"library inside a function",
       "f <- function() { library(dplyr); requireNamespace(\"rlang\") }",
       R"(scope 0 file 0..61
scope 1 function 5..61 in 0
binding 0 f assignment in 0 at 0..1
read 0 library in 1 at 18..25 -> none
read 1 requireNamespace in 1 at 34..50 -> none
used dplyr
used rlang
)"},
      {"library by value",
       "library(pkg, character.only = TRUE); library(pkg2, character.only = FALSE)",
       R"(scope 0 file 0..74
read 0 library in 0 at 0..7 -> none
read 1 pkg in 0 at 8..11 -> none
read 2 library in 0 at 37..44 -> none
attached pkg2 at 45..49
used pkg2
)"},
      {"namespace calls evaluate their argument", "requireNamespace(pkg); loadNamespace(\"cli\")",
       R"(scope 0 file 0..43
read 0 requireNamespace in 0 at 0..16 -> none
read 1 pkg in 0 at 17..20 -> none
read 2 loadNamespace in 0 at 23..36 -> none
used cli
)"},
      {"invalid package names are not used", "library(\".x\"); \"a b\"::f; x1.::g",
       R"(scope 0 file 0..31
read 0 library in 0 at 0..7 -> none
qualified f
qualified g
)"},
      {"native routine is no read", ".Call(C_routine, x)",
       R"(scope 0 file 0..19
read 0 .Call in 0 at 0..5 -> none
read 1 x in 0 at 17..18 -> none
)"},
      {"load makes the environment dynamic", "load(\"f.rda\")",
       R"(scope 0 file 0..13
read 0 load in 0 at 0..4 -> none
dynamic
)"},
      {"datasets", "data(iris, \"mtcars\")",
       R"(scope 0 file 0..20
binding 0 iris super in 0 at 5..9
read 0 data in 0 at 0..4 -> none
read 1 iris in 0 at 5..9 -> none
)"},
      {"next method reads the parameters", "f <- function(x, ...) NextMethod()",
       R"(scope 0 file 0..34
scope 1 function 5..34 in 0
binding 0 x parameter in 1 at 14..15 used
binding 1 ... parameter in 1 at 17..20 used
binding 2 f assignment in 0 at 0..1
read 0 x in 1 at 22..34 deferred -> 0
read 1 ... in 1 at 22..34 deferred -> 1
read 2 NextMethod in 1 at 22..32 -> none
)"},
      {"on exit is deferred", "on.exit(close(con))",
       R"(scope 0 file 0..19
read 0 on.exit in 0 at 0..7 deferred -> none
read 1 close in 0 at 8..13 deferred -> none
read 2 con in 0 at 14..17 deferred -> none
)"},
      {"assign binds the name it spells, which get then reads", "assign(\"x\", 1); get(\"x\")",
       R"(scope 0 file 0..24
binding 0 x super in 0 at 7..10 used
read 0 assign in 0 at 0..6 -> none
read 1 get in 0 at 16..19 -> none
interpolated x in 0 at 20..23 callee get
)"},
      {"assign with a computed name binds nothing", "assign(nm, 1); get(\"x\")",
       R"(scope 0 file 0..23
read 0 assign in 0 at 0..6 -> none
read 1 nm in 0 at 7..9 -> none
read 2 get in 0 at 15..18 -> none
interpolated x in 0 at 19..22 callee get
unresolved x
)"},
      {"user operators", "a %in% b; a %foo% b",
       R"(scope 0 file 0..19
read 0 `%in%` in 0 at 2..6 -> none
read 1 a in 0 at 0..1 -> none
read 2 b in 0 at 7..8 -> none
read 3 `%foo%` in 0 at 12..17 nse -> none
read 4 a in 0 at 10..11 nse -> none
read 5 b in 0 at 18..19 nse -> none
)"},
  };
  check_cases(cases);
}

// Names read inside glue and cli templates and by `get("x")`: they mark
// what they reach, are listed when they reach nothing, and count for nothing
// when the interpolating function is a local one.
TEST(SemanticBuilder, InterpolatedReads) {
  const BuilderCase cases[] = {
      {"an interpolated read marks its binding", "name <- \"a\"\nglue(\"Hi {name}\")",
       R"(scope 0 file 0..29
binding 0 name assignment in 0 at 0..4 used
read 0 glue in 0 at 12..16 -> none
interpolated name in 0 at 17..28 callee glue
)"},
      {"an unresolved interpolated name",
       "glue(\"{y}\"); cli::cli_abort(\"{z} in {.file {path}}\")",
       R"(scope 0 file 0..52
read 0 glue in 0 at 0..4 -> none
interpolated y in 0 at 5..10 callee glue
interpolated z in 0 at 28..51
interpolated path in 0 at 28..51
unresolved y
unresolved z
unresolved path
used cli
qualified cli_abort
)"},
      {"a local glue reads nothing", "glue <- function(...) 1\nx <- 1\nglue(\"{x}\")",
       R"(scope 0 file 0..42
scope 1 function 8..23 in 0
binding 0 ... parameter in 1 at 17..20
binding 1 glue assignment in 0 at 0..4 used
binding 2 x assignment in 0 at 24..25
read 0 glue in 0 at 31..35 -> 1
interpolated x in 0 at 36..41 callee glue
)"},
      {"get reads its string", "x <- 1\nget(\"x\")",
       R"(scope 0 file 0..15
binding 0 x assignment in 0 at 0..1 used
read 0 get in 0 at 7..10 -> none
interpolated x in 0 at 11..14 callee get
)"},
      {"deferred interpolation", "f <- function(a = glue(\"{b}\")) a",
       R"(scope 0 file 0..32
scope 1 function 5..32 in 0
binding 0 a parameter in 1 at 14..15 used
binding 1 f assignment in 0 at 0..1
read 0 glue in 1 at 18..22 deferred -> none
read 1 a in 1 at 31..32 -> 0
interpolated b in 1 at 23..28 callee glue deferred
unresolved b
)"},
  };
  check_cases(cases);
}

// Templates nested in the code of templates are followed to a bound, and a
// whole file of them stays within a worker's stack.
TEST(SemanticBuilder, NestedTemplatesStayWithinTheStack) {
  // Each level escapes the one inside it, so the text doubles per level:
  // twelve levels stay small and pass the bound of eight.
  auto escaped = [](const std::string &text) {
    std::string out;
    for (const char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
      }
      out += c;
    }
    return out;
  };
  std::string content = "{x}";
  for (int level = 0; level < 12; ++level) {
    content = "{glue(\"" + escaped(content) + "\")}";
  }
  const std::string text =
      repeated("f <- function(a = glue(\"" + escaped(content) + "\")) a\n", 50);
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  ASSERT_TRUE(parsed.errors.empty());
  std::optional<SemanticModel> model;
  orvex::test::run_with_small_stack([&] { model = build_semantic_model(parsed.root()); });
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(verify_model(*model).has_value());
  EXPECT_FALSE(model->interpolated_reads().empty());
}

// Models compare field by field and names by their text, so a text whose
// names and spans stay put gives an equal model: what a value is does not
// matter, where a name stands does.
TEST(SemanticBuilder, ModelsCompareByTheirContents) {
  EXPECT_TRUE(model_of("x <- 1\nf(x)\n") == model_of("x <- 1\nf(x)\n"));
  EXPECT_TRUE(model_of("x <- 1\nf(x)\n") == model_of("x <- 2\nf(x)\n"));
  EXPECT_FALSE(model_of("x <- 1\nf(x)\n") == model_of("y <- 1\nf(x)\n"));
  EXPECT_FALSE(model_of("x <- 1\nf(x)\n") == model_of("x <- 1\nf(y)\n"));
  EXPECT_FALSE(model_of("x <- 1\nf(x)\n") == model_of("x <- 1\n f(x)\n"));
  EXPECT_FALSE(model_of("f(x)\nx <- 1\n") == model_of("x <- 1\nf(x)\n"));
}

// A model moved past a stretch of text it reads nothing of is the model of
// the text with that stretch grown or shrunk; a stretch that holds an
// offset of the model (a name, a scope's start) cannot be moved past.
TEST(SemanticBuilder, AModelMovesPastTextItDoesNotRead) {
  struct Case {
    std::string_view before;
    std::string_view after;
    std::uint32_t start; // the stretch of `before` that changed
    std::uint32_t end;
  };
  const std::vector<Case> cases = {
      // The comment `# c` at [7, 10), a name read after it and a function
      // whose scope holds it.
      {"x <- 1\n# c\ny <- x\n", "x <- 1\n# cc\ny <- x\n", 7, 10},
      {"f <- function(a) {\n  # c\n  a + b\n}\ng(f)\n",
       "f <- function(a) {\n  #\n  a + b\n}\ng(f)\n", 21, 24},
      // The last bytes of the text: the file scope ends after them.
      {"library(p)\nx <- 1 # c\n", "library(p)\nx <- 1 # cde\n", 18, 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    const std::int64_t delta =
        static_cast<std::int64_t>(c.after.size()) - static_cast<std::int64_t>(c.before.size());
    const std::optional<SemanticModel> moved = model_of(c.before).moved_past(c.start, c.end, delta);
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(*moved == model_of(c.after));
    EXPECT_TRUE(verify_model(*moved).has_value());
  }
  // `y` starts at 7 and `x` ends at 13: both lie inside [6, 14).
  EXPECT_FALSE(model_of("x <- 1\ny <- x\n").moved_past(6, 14, 1).has_value());
  // A stretch that touches names only at its ends holds none of them.
  EXPECT_TRUE(model_of("x <- 1\ny <- x\n").moved_past(6, 7, 1).has_value());
}

// The bindings a read reaches, found the plain way: every binding of its
// name in the nearest scope out that has any it sees, looked at one by one.
std::vector<BindingId> scanned_reach(const SemanticModel &model, const NameRead &read) {
  std::vector<BindingId> out;
  for (std::optional<ScopeId> s = read.scope; s && out.empty(); s = model.scopes()[*s].parent) {
    for (const BindingId id : model.bindings_named(*s, read.name)) {
      const Binding &binding = model.bindings()[id];
      const bool in_loop = binding.enclosing_loop && binding.enclosing_loop->contains(read.range);
      const bool seen = *s == read.scope && !read.deferred
                            ? binding.made_by.end <= read.range.start || in_loop
                            : !binding.made_by.contains(read.range) || in_loop;
      if (binding.range != read.range && seen) {
        out.push_back(id);
      }
    }
  }
  return out;
}

// Every read of the model reaches what the plain scan finds, and the model
// keeps its invariants (which make the reads of each binding the inverse).
void expect_reach_as_scanned(const SemanticModel &model, std::string_view what) {
  const auto verified = verify_model(model);
  EXPECT_TRUE(verified.has_value()) << what << ": " << (verified ? "" : verified.error());
  for (ReadId r = 0; r < model.reads().size(); ++r) {
    const std::span<const BindingId> reached = model.read_bindings(r);
    const std::vector<BindingId> expected = scanned_reach(model, model.reads()[r]);
    ASSERT_EQ(std::vector<BindingId>(reached.begin(), reached.end()), expected)
        << what << ": read " << r << " of `" << model.name(model.reads()[r].name) << "`";
  }
}

// A name bound many times in one scope is resolved through orders of its
// bindings rather than a scan, and its links are shared lists; what each
// read reaches stays what the scan gives, in every position the rules
// distinguish.
TEST(SemanticBuilder, NamesBoundManyTimesReachWhatTheScanFinds) {
  const std::pair<const char *, std::string> cases[] = {
      // The k-th read reaches the first k bindings.
      {"reassigned", repeated("x <- 1\nprint(x)\n", 30)},
      // A function body reads every binding, later ones too.
      {"read from functions", repeated("x <- 1\nf <- function() x\nprint(x)\n", 12)},
      // A recursive call never reaches the binding it stands in.
      {"recursion", repeated("f <- function(n) if (n) f(n - 1)\nf(2)\n", 12)},
      // A read in a loop also reaches the bindings later in the loop.
      {"loops", repeated("for (i in 1:3) {\n  y <- x\n  x <- x + i\n}\nx <- 2\n", 12)},
      // A long loop: each read reaches every binding of the loop, found as
      // one run; loops inside it, around it and beside it, and bindings of
      // the loop that are no run, still reach what the scan finds.
      {"one long loop", "f <- function(x) {\n  for (i in x) {\n" +
                            repeated("    x <- x + i\n", 30) + "  }\n  x\n}\n"},
      {"nested loops", "x <- 0\nwhile (x) {\n" + repeated("  x <- x + 1\n", 10) +
                           "  for (j in x) {\n" + repeated("    print(x)\n    x <- j\n", 10) +
                           "  }\n  repeat {\n    x <- x - 1\n    break\n  }\n" +
                           repeated("  x <- x * 2\n", 10) + "}\nx\n"},
      {"loops one after another",
       repeated("for (i in 1:2) {\n" + repeated("  x <- x + i\n", 5) + "}\nprint(x)\n", 6)},
      {"a loop in a binding's value", "x <- 1\nx <- {\n  for (i in 1:2) {\n" +
                                          repeated("    x <- x + i\n", 12) + "  }\n  x\n}\nx\n"},
      // The outer assignment ends after the inner one.
      {"nested assignments", repeated("x <- (x <- 1) + x\nx\n", 12)},
      {"block in an assignment",
       "x <- local({\n" + repeated("  x <- x + 1\n", 12) + "  x\n})\nx\n"},
      // `on.exit` and defaults read without regard to position.
      {"deferred", "h <- function(a = x) {\n  on.exit(print(x))\n" +
                       repeated("  x <- a\n  print(x)\n", 12) + "}\n"},
      {"super-assignments", "x <- 0\n" + repeated("f <- function() x <<- x + 1\nx\n", 12)},
      {"right assignments", repeated("1 -> x\nx -> y\ny\n", 12)},
  };
  for (const auto &[name, text] : cases) {
    expect_reach_as_scanned(model_of(text), name);
  }
}

// Flat chains nest in the tree as deep as they are long; the builder walks
// them with loops, so a long one neither exhausts a worker's stack nor loses
// a read. Deep nesting stops at the parser's limit, and what is past it (in
// `ERROR` nodes) is still walked.
TEST(SemanticBuilder, LongChainsAndDeepNestingStayWithinTheStack) {
  constexpr std::size_t kLinks = 100'000;
  struct Chain {
    const char *name;
    std::string text;
    std::size_t reads_of_x; // reads of `x` that reach its binding
  };
  const Chain cases[] = {
      {"sum", "x <- 0\ny <- " + repeated("x + ", kLinks) + "1\n", kLinks},
      {"formula", "x <- 0\ny ~ " + repeated("x + ", kLinks) + "1\n", kLinks},
      {"pipe", "x <- 0\nx" + repeated(" |> f()", kLinks) + "\n", 1},
      {"user operator", "x <- 0\nx" + repeated(" %>% x", kLinks) + "\n", kLinks + 1},
      {"member access", "x <- 0\nx" + repeated("$a", kLinks) + "\n", 1},
      {"else if", "x <- 0\n" + repeated("if (x) x else ", kLinks) + "x\n", 2 * kLinks + 1},
      {"nested calls", "x <- 0\n" + repeated("f(", 2000) + "x" + repeated(")", 2000) + "\n", 1},
      {"nested functions",
       "x <- 0\n" + repeated("function() {", 2000) + "x" + repeated("}", 2000) + "\n", 1},
  };
  for (const Chain &c : cases) {
    SCOPED_TRACE(c.name);
    const cst::ParseResult parsed = parser::core::parse(c.text, parser::core::ParseOptions{});
    std::optional<SemanticModel> model;
    orvex::test::run_with_small_stack([&] { model = build_semantic_model(parsed.root()); });
    ASSERT_TRUE(model.has_value());
    const auto verified = verify_model(*model);
    EXPECT_TRUE(verified.has_value()) << (verified ? "" : verified.error());
    ASSERT_FALSE(model->bindings().empty());
    EXPECT_EQ(model->binding_reads(0).size(), c.reads_of_x);
  }
}

// Every parser fixture, clean or broken, gives a model that keeps its
// invariants.
TEST(SemanticBuilder, FixtureFilesGiveSoundModels) {
  namespace fs = std::filesystem;
  std::size_t files = 0;
  for (const char *folder : {"tests/parser/data/ok", "tests/parser/data/err", "tests/fixtures"}) {
    for (const auto &entry :
         fs::recursive_directory_iterator(fs::path(ORVEX_SOURCE_DIR) / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".R") {
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      const SemanticModel model = model_of(text);
      const auto verified = verify_model(model);
      EXPECT_TRUE(verified.has_value())
          << entry.path().string() << ": " << (verified ? "" : verified.error());
      // Ten copies bind each name often enough to be resolved by order.
      expect_reach_as_scanned(model_of(repeated(text + "\n", 10)), entry.path().string());
      ++files;
    }
  }
  EXPECT_GT(files, 20U);
}

} // namespace
} // namespace orvex::semantic
