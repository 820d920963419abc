// The control-flow graphs of small texts, as a compact dump, and the builder
// on broken, long and deeply nested inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/parser/core.hpp"
#include "src/semantic/cfg.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::semantic::cfg {
namespace {

cst::ParseResult parse_text(std::string_view text) {
  return parser::core::parse(text, parser::core::ParseOptions{});
}

// The parse result is a temporary that lasts until the build has returned and is then destroyed.
// The flow therefore has to stand on its own offsets and kinds, and the dump functions take the
// text as a separate argument.
FileControlFlow flow_of(std::string_view text) {
  return build_file_control_flow(parse_text(text).root());
}

std::string terminator_text(const Terminator &terminator) {
  struct Printer {
    std::string operator()(const Goto &to) const { return "goto " + std::to_string(to.target); }
    // The order of the two targets is part of the expected text. For an `if` the then-block comes
    // first; for a loop header the body comes first and the exit second.
    std::string operator()(const Branch &branch) const {
      return "branch " + std::to_string(branch.first) + " " + std::to_string(branch.second);
    }
    std::string operator()(const Exit &) const { return "exit"; }
    std::string operator()(const Return &) const { return "return"; }
    std::string operator()(const Unreachable &) const { return "unreachable"; }
  };
  return std::visit(Printer{}, terminator);
}

// One line per block: its index, the text of each statement between
// brackets (`<empty>` for an empty span, as of an empty `ERROR` node), and
// its terminator.
//
//   0 [for (i in x) y] goto 1
//   2 [a | b] exit
std::string dump_graph(const ControlFlowGraph &graph, std::string_view text) {
  std::string out;
  // Blocks are printed by index, unreachable ones included, so a dump pins the numbering and the
  // dead blocks as well as the edges.
  for (BlockId block = 0; block < graph.blocks.size(); ++block) {
    out += std::to_string(block) + " [";
    const std::span<const TextSpan> statements = graph.statements_of(block);
    for (std::size_t i = 0; i < statements.size(); ++i) {
      out += i == 0 ? "" : " | ";
      // The end of a span is exclusive, so `{13, 14}` prints one byte. The text must be the one
      // the graph was built from, or the offsets would cut out something else.
      out += statements[i].empty() ? std::string_view("<empty>")
                                   : text.substr(statements[i].start, statements[i].length());
    }
    out += "] " + terminator_text(graph.blocks[block].terminator) + "\n";
  }
  return out;
}

// The top-level graph under "top", then each function's graph under the
// text of its definition's first line.
std::string dump_flow(const FileControlFlow &flow, std::string_view text) {
  std::string out = "top\n" + dump_graph(flow.top_level, text);
  for (const FunctionFlow &function : flow.functions) {
    const std::string_view definition = text.substr(function.function.start, function.function.len);
    // Without a line break find() gives npos and the whole definition is kept. With one, cutting
    // there keeps the heading on a single line of the dump.
    out += "function " + std::string(definition.substr(0, definition.find('\n'))) + "\n";
    out += dump_graph(function.graph, text);
  }
  return out;
}

// What every graph keeps: entry 0, targets within the graph, each block's
// run within `statements` and its spans in source order without overlap.
void expect_well_formed(const ControlFlowGraph &graph, std::size_t text_length) {
  // A failed ASSERT leaves only this helper, not the calling test, which is enough to keep the
  // checks below from indexing into a broken graph.
  ASSERT_FALSE(graph.blocks.empty());
  EXPECT_EQ(graph.entry, 0U);
  const auto n_blocks = graph.blocks.size();
  for (BlockId block = 0; block < n_blocks; ++block) {
    const BasicBlock &b = graph.blocks[block];
    ASSERT_LE(b.statements_begin, b.statements_end);
    ASSERT_LE(b.statements_end, graph.statements.size());
    if (const auto *to = std::get_if<Goto>(&b.terminator)) {
      EXPECT_LT(to->target, n_blocks) << "block " << block;
    }
    if (const auto *branch = std::get_if<Branch>(&b.terminator)) {
      EXPECT_LT(branch->first, n_blocks) << "block " << block;
      EXPECT_LT(branch->second, n_blocks) << "block " << block;
    }
    // Starts again at 0 for each block because source order holds only inside one. In `for (i in
    // x) y; z` the exit, block 2, holds `z` at 16 while the later block 3 holds `y` at 13. Spans
    // of different blocks may also overlap: the whole `for` statement in block 0 contains `y`.
    std::uint32_t previous_end = 0;
    for (const TextSpan span : graph.statements_of(block)) {
      // Equality is allowed so that touching spans and the empty span of an `ERROR` node pass.
      EXPECT_LE(previous_end, span.start) << "block " << block;
      EXPECT_LE(span.end, text_length);
      previous_end = span.end;
    }
  }
}

// Function graphs use offsets into the whole file, not into their own definition, so they are
// checked against the same length.
void expect_well_formed(const FileControlFlow &flow, std::size_t text_length) {
  expect_well_formed(flow.top_level, text_length);
  for (const FunctionFlow &function : flow.functions) {
    EXPECT_EQ(function.function.kind, cst::CstKind::FUNCTION_EXPR);
    expect_well_formed(function.graph, text_length);
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// The header goes to the body and the exit; the exit, made before the body,
// takes the statement after the loop.
TEST(ControlFlow, ForLoopBlocksAreNumberedHeaderExitBody) {
  const std::string_view text = "for (i in x) y; z";
  const FileControlFlow flow = flow_of(text);
  const ControlFlowGraph &graph = flow.top_level;
  ASSERT_EQ(graph.blocks.size(), 4U);
  EXPECT_EQ(graph.entry, 0U);
  EXPECT_TRUE(flow.functions.empty());

  ASSERT_EQ(graph.statements_of(0).size(), 1U);
  EXPECT_EQ(graph.statements_of(0)[0], (TextSpan{0, 14})); // the whole `for` statement
  EXPECT_EQ(graph.blocks[0].terminator, Terminator(Goto{1}));

  EXPECT_TRUE(graph.statements_of(1).empty());
  EXPECT_EQ(graph.blocks[1].terminator, Terminator(Branch{3, 2}));

  ASSERT_EQ(graph.statements_of(2).size(), 1U);
  EXPECT_EQ(graph.statements_of(2)[0], (TextSpan{16, 17})); // z
  EXPECT_EQ(graph.blocks[2].terminator, Terminator(Exit{}));

  ASSERT_EQ(graph.statements_of(3).size(), 1U);
  EXPECT_EQ(graph.statements_of(3)[0], (TextSpan{13, 14})); // y
  EXPECT_EQ(graph.blocks[3].terminator, Terminator(Goto{1}));
}

// The dumps carry the builder's numbering, so a change in the order in which blocks are made
// alters them even where the edges stay equivalent.
struct Case {
  const char *name;
  // Whether a statement stops the list depends on its form: `return(1)`, `base::return(1)` and
  // `"stop"("m")` do, while such a call in parentheses, as an assigned value or in an `if`
  // condition does not.
  const char *text;
  const char *dump;
};

// A `repeat` header has a single edge into the body, so its exit is reached only by a `break` that
// can itself be reached. The exit block is made either way: with a live `break` it takes `y`,
// otherwise it is unreachable and `y` gets a block of its own. A block for dead code appears only
// when a statement follows the one that stops, which is why `x; return(1)` at the end of a body
// gives one block.
TEST(ControlFlow, GraphsOfSmallTexts) {
  // An `if` with an `else` gets a join only when a branch can reach it. `if (a) b else c; d` joins
  // in block 3, whereas with two stopping branches block 3 is the unreachable home of `d`. Without
  // an `else` the second target is itself the join. In the ladder that ends in `f` the inner join
  // is 5 and the outer one 6, so joins are numbered from the inside out.
  const Case cases[] = {
      {"empty file", "", "top\n0 [] exit\n"},
      {"comments, semicolons and line breaks are no statements", "# a\nx; # b\n\ny\n",
       "top\n0 [x | y] exit\n"},
      {"return then a statement", "f <- function() { return(1); 2 }",
       R"(top
0 [f <- function() { return(1); 2 }] exit
function function() { return(1); 2 }
0 [return(1)] return
1 [2] unreachable
)"},
      {"stopping at the last statement makes no unreachable block",
       "f <- function() { x; return(1) }",
       R"(top
0 [f <- function() { x; return(1) }] exit
function function() { x; return(1) }
0 [x | return(1)] return
)"},
      {"both branches stop", "if (a) return(1) else stop(\"x\"); d",
       R"(top
0 [if (a) return(1) else stop("x")] branch 1 2
1 [return(1)] return
2 [stop("x")] return
3 [d] unreachable
)"},
      {"then-branch stops, no else", "if (a) return(1); d",
       R"(top
0 [if (a) return(1)] branch 1 2
1 [return(1)] return
2 [d] exit
)"},
      {"both branches join", "if (a) b else c; d",
       R"(top
0 [if (a) b else c] branch 1 2
1 [b] goto 3
2 [c] goto 3
3 [d] exit
)"},
      {"one branch stops, the other joins", "if (a) { b; return(1) } else c; d",
       R"(top
0 [if (a) { b; return(1) } else c] branch 1 2
1 [b | return(1)] return
2 [c] goto 3
3 [d] exit
)"},
      {"the condition is never entered", "if (return(1)) y; z",
       R"(top
0 [if (return(1)) y] branch 1 2
1 [y] goto 2
2 [z] exit
)"},
      {"else if ladder", "if (a) b else if (c) d else e; f",
       R"(top
0 [if (a) b else if (c) d else e] branch 1 2
1 [b] goto 6
2 [if (c) d else e] branch 3 4
3 [d] goto 5
4 [e] goto 5
5 [] goto 6
6 [f] exit
)"},
      {"else if ladder whose links all stop",
       "if (a) return(1) else if (b) stop() else return(2); z",
       R"(top
0 [if (a) return(1) else if (b) stop() else return(2)] branch 1 2
1 [return(1)] return
2 [if (b) stop() else return(2)] branch 3 4
3 [stop()] return
4 [return(2)] return
5 [z] unreachable
)"},
      {"else if ladder ending without else", "if (a) return(1) else if (b) return(2); z",
       R"(top
0 [if (a) return(1) else if (b) return(2)] branch 1 2
1 [return(1)] return
2 [if (b) return(2)] branch 3 4
3 [return(2)] return
4 [] goto 5
5 [z] exit
)"},
      {"braced else holding one if is built like a ladder link", "if (a) b else { if (c) d }; e",
       R"(top
0 [if (a) b else { if (c) d }] branch 1 2
1 [b] goto 5
2 [if (c) d] branch 3 4
3 [d] goto 4
4 [] goto 5
5 [e] exit
)"},
      {"braces run in place", "a; { b; { c } }; d", "top\n0 [a | b | c | d] exit\n"},
      {"statements after braces that stop land in a further unreachable block",
       "{ return(1); a }; b",
       R"(top
0 [return(1)] return
1 [a] unreachable
2 [b] unreachable
)"},
      {"repeat without break", "repeat { x }\ny",
       R"(top
0 [repeat { x }] goto 1
1 [] goto 3
2 [] unreachable
3 [x] goto 1
4 [y] unreachable
)"},
      {"repeat left by a break", "repeat { if (done) break }\ny",
       R"(top
0 [repeat { if (done) break }] goto 1
1 [] goto 3
2 [y] exit
3 [if (done) break] branch 4 5
4 [break] goto 2
5 [] goto 1
)"},
      {"a dead break does not leave a repeat", "repeat { return(1); break }\ny",
       R"(top
0 [repeat { return(1); break }] goto 1
1 [] goto 3
2 [] unreachable
3 [return(1)] return
4 [break] unreachable
5 [y] unreachable
)"},
      {"repeat as the last statement stops the list without a further block",
       "f <- function() repeat x",
       R"(top
0 [f <- function() repeat x] exit
function function() repeat x
0 [repeat x] goto 1
1 [] goto 3
2 [] unreachable
3 [x] goto 1
)"},
      {"next and break both stop", "for (i in x) { if (a) next else break; y }",
       R"(top
0 [for (i in x) { if (a) next else break; y }] goto 1
1 [] branch 3 2
2 [] exit
3 [if (a) next else break] branch 4 5
4 [next] goto 1
5 [break] goto 2
6 [y] unreachable
)"},
      {"while (TRUE) is an ordinary while", "while (TRUE) x\ny",
       R"(top
0 [while (TRUE) x] goto 1
1 [] branch 3 2
2 [y] exit
3 [x] goto 1
)"},
      {"next and break go to the innermost loop", "while (a) { for (i in x) break; next }",
       R"(top
0 [while (a) { for (i in x) break; next }] goto 1
1 [] branch 3 2
2 [] exit
3 [for (i in x) break] goto 4
4 [] branch 6 5
5 [next] goto 1
6 [break] goto 5
)"},
      {"a loop without body", "for (i in x) {}\ny",
       R"(top
0 [for (i in x) {}] goto 1
1 [] branch 3 2
2 [y] exit
3 [] goto 1
)"},
      {"next and break outside any loop are plain", "next; break; x",
       "top\n0 [next | break | x] exit\n"},
      {"return with a package prefix stops", "base::return(1); x",
       "top\n0 [base::return(1)] return\n1 [x] unreachable\n"},
      {"a string callee stops", "\"stop\"(\"m\"); x",
       "top\n0 [\"stop\"(\"m\")] return\n1 [x] unreachable\n"},
      {"stop on the right of an assignment does not stop", "x <- stop(\"a\"); y",
       "top\n0 [x <- stop(\"a\") | y] exit\n"},
      {"return in parentheses does not stop", "(return(1)); y", "top\n0 [(return(1)) | y] exit\n"},
      {"abort with a package prefix does not stop", "rlang::abort(\"m\"); y",
       "top\n0 [rlang::abort(\"m\") | y] exit\n"},
      {"switch, tryCatch, quit and on.exit are plain calls",
       "switch(x, a = return(1)); tryCatch(stop(\"a\")); quit(); on.exit(y); z",
       "top\n0 [switch(x, a = return(1)) | tryCatch(stop(\"a\")) | quit() | on.exit(y) | z] "
       "exit\n"},
      {"a nested definition has its own graph, after the outer one",
       "f <- function() { for (i in x) { g <- function() break; y } }",
       R"(top
0 [f <- function() { for (i in x) { g <- function() break; y } }] exit
function function() { for (i in x) { g <- function() break; y } }
0 [for (i in x) { g <- function() break; y }] goto 1
1 [] branch 3 2
2 [] exit
3 [g <- function() break | y] goto 1
function function() break
0 [break] exit
)"},
      {"definitions in preorder: argument, then nested body", "lapply(x, function(i) function() i)",
       R"(top
0 [lapply(x, function(i) function() i)] exit
function function(i) function() i
0 [function() i] exit
function function() i
0 [i] exit
)"},
      {"a body without braces", "function(x) x",
       R"(top
0 [function(x) x] exit
function function(x) x
0 [x] exit
)"},
      {"an empty braced body", "function() {}",
       R"(top
0 [function() {}] exit
function function() {}
0 [] exit
)"},
      {"a roxygen block at top level is a statement", "#' Title\nf <- 1",
       "top\n0 [#' Title | f <- 1] exit\n"},
      {"a definition without body gets no entry", "f <- function(",
       "top\n0 [f <- function(] exit\n"},
      {"a body the parser could not read is an ERROR statement", "f <- function()\n",
       R"(top
0 [f <- function()
] exit
function function()
0 [<empty>] exit
)"},
      {"an if without a then-branch", "if (a)\n",
       R"(top
0 [if (a)
] branch 1 2
1 [<empty>] goto 2
2 [] exit
)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const FileControlFlow flow = flow_of(c.text);
    // The dump slices the source by the spans, so a wrong offset shows as wrong text, and a lost
    // function graph as a lost `function` line.
    EXPECT_EQ(dump_flow(flow, c.text), c.dump);
    expect_well_formed(flow, std::string_view(c.text).size());
  }
}

// The database keeps a value while a rebuild compares equal to it. Graphs
// hold spans, not text, so renaming a variable to one of the same length
// changes nothing.
TEST(ControlFlow, EqualityComparesBlocksNotStorage) {
  // Equal lengths put the statements at the same offsets, so the two flows match although the
  // variables and the returned number differ.
  EXPECT_EQ(flow_of("f <- function() { if (a) return(1); b }"),
            flow_of("g <- function() { if (z) return(2); y }"));
  EXPECT_NE(flow_of("if (a) b; c"), flow_of("if (a) b; cc"));
  EXPECT_NE(flow_of("if (a) b; c"), flow_of("if (a) b else c"));
  // The second space moves the body from offset 16 to 17, and that shift must make the flows
  // differ although the blocks have the same shape.
  EXPECT_NE(flow_of("f <- function() 1"), flow_of("f <- function()  1"));

  // The same blocks with their runs stored in another order.
  ControlFlowGraph first;
  first.statements = {{0, 1}, {2, 3}};
  first.blocks = {{0, 1, Goto{1}}, {1, 2, Exit{}}};
  ControlFlowGraph second;
  second.statements = {{2, 3}, {0, 1}};
  // A block names its run by index: block 0 takes the run from 1 to 2 here, which is {0, 1}, the
  // same span that block 0 of `first` finds at index 0. Comparing the two vectors member by member
  // would call these graphs different.
  second.blocks = {{1, 2, Goto{1}}, {0, 1, Exit{}}};
  EXPECT_EQ(first, second);
  second.blocks[0].terminator = Goto{0};
  EXPECT_NE(first, second);
}

// Broken texts give graphs, never an exception: a missing part is an empty
// list and `ERROR` nodes are plain statements.
TEST(ControlFlow, BrokenTextsGiveWellFormedGraphs) {
  const char *texts[] = {
      "if (",
      "if (a) else b",
      "for (i in",
      "for (i in x)",
      "while (x) ",
      "repeat",
      "repeat {",
      "function(",
      "f <- function() { if (a) }",
      "{ return(1) ; ",
      "x <- )",
      "}}} else x",
      "if (a) { break } else { next ; }\n)",
      "f(function() { repeat { g(function() break }",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    const cst::ParseResult parsed = parse_text(text);
    // Confirms that the text is broken for this parser; an input that came to parse cleanly would
    // no longer test what the list is for.
    EXPECT_FALSE(parsed.errors.empty());
    // Declared outside the macro, whose statement has a scope of its own, and still empty if the
    // build throws; the ASSERT below then stops before it is read.
    std::optional<FileControlFlow> flow;
    EXPECT_NO_THROW(flow = build_file_control_flow(parsed.root()));
    ASSERT_TRUE(flow.has_value());
    expect_well_formed(*flow, std::string_view(text).size());
  }
}

// Every parser fixture, clean or broken, gives well-formed graphs.
TEST(ControlFlow, FixtureFilesGiveWellFormedGraphs) {
  namespace fs = std::filesystem;
  for (const char *folder : {"tests/parser/data/ok", "tests/parser/data/err", "tests/fixtures"}) {
    // An absent folder makes the iterator throw, which fails the test instead of passing it with
    // no files read.
    for (const auto &entry :
         fs::recursive_directory_iterator(fs::path(ORVEX_SOURCE_DIR) / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".R") {
        continue;
      }
      SCOPED_TRACE(entry.path().string());
      // Binary mode keeps CR LF as two bytes on Windows too; text mode would join them, and the
      // offsets would no longer be those of the file.
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      expect_well_formed(flow_of(text), text.size());
    }
  }
}

// A 100,000-link `else if` ladder nests in the tree as deep as it is long, and
// so does a 100,000-term sum; the builder walks both with loops on a worker's
// stack. Each ladder link makes a then-, an else- and a join block.
TEST(ControlFlow, LongLaddersAndChainsStayWithinTheStack) {
  constexpr std::size_t kLinks = 100'000;
  {
    const std::string text = repeated("if (a) b else ", kLinks) + "c\nd\n";
    const cst::ParseResult parsed = parse_text(text);
    ASSERT_TRUE(parsed.errors.empty());
    std::optional<FileControlFlow> flow;
    // Only the build runs on the small stack; parsing is done before it on the test's own stack.
    // The optional outside the lambda carries the result back.
    orvex::test::run_with_small_stack([&] { flow = build_file_control_flow(parsed.root()); });
    ASSERT_TRUE(flow.has_value());
    const ControlFlowGraph &graph = flow->top_level;
    // Counting links from 1, link k makes blocks 2k - 1 and 2k, which gives 200,000 after the
    // entry. The joins follow from the innermost out, so the outermost is block 300,000 and the
    // total 300,001. The two-link ladder in the small texts shows the same: branches 1 to 4, joins
    // 5 and 6.
    ASSERT_EQ(graph.blocks.size(), 3 * kLinks + 1);
    EXPECT_EQ(graph.blocks[0].terminator, Terminator(Branch{1, 2}));
    EXPECT_EQ(graph.blocks[1].terminator, Terminator(Goto{3 * kLinks}));
    const BlockId last = 3 * kLinks;
    ASSERT_EQ(graph.statements_of(last).size(), 1U);
    EXPECT_EQ(text.substr(graph.statements_of(last)[0].start, 1), "d");
    EXPECT_EQ(graph.blocks[last].terminator, Terminator(Exit{}));
    expect_well_formed(*flow, text.size());
  }
  {
    // All the then-branches return and the last `else` stops, so no join can be reached. That
    // leaves the entry, 200,000 branch blocks and one for `d`: 200,002.
    const std::string text = repeated("if (a) return(1) else ", kLinks) + "stop()\nd\n";
    const cst::ParseResult parsed = parse_text(text);
    ASSERT_TRUE(parsed.errors.empty());
    std::optional<FileControlFlow> flow;
    orvex::test::run_with_small_stack([&] { flow = build_file_control_flow(parsed.root()); });
    ASSERT_TRUE(flow.has_value());
    const ControlFlowGraph &graph = flow->top_level;
    // Two blocks per link and the final else; no joins; `d` is dead.
    ASSERT_EQ(graph.blocks.size(), 2 * kLinks + 2);
    EXPECT_EQ(graph.blocks.back().terminator, Terminator(Unreachable{}));
  }
  {
    // `+` groups to the left, so the operands nest 100,000 deep while the whole sum is one
    // statement of `g`. The definition at its end sits inside that expression and must still get
    // its own graph, listed after the one of `g`.
    const std::string text =
        "g <- function() {\n" + repeated("x + ", kLinks) + "(function() 1)()\n}\n";
    const cst::ParseResult parsed = parse_text(text);
    ASSERT_TRUE(parsed.errors.empty());
    std::optional<FileControlFlow> flow;
    orvex::test::run_with_small_stack([&] { flow = build_file_control_flow(parsed.root()); });
    ASSERT_TRUE(flow.has_value());
    ASSERT_EQ(flow->functions.size(), 2U);
    EXPECT_EQ(flow->functions[0].graph.blocks.size(), 1U);
    EXPECT_EQ(dump_graph(flow->functions[1].graph, text), "0 [1] exit\n");
  }
}

// Nesting up to the parser's limit, and past it in `ERROR` nodes, fits a
// worker's stack.
TEST(ControlFlow, DeepNestingStaysWithinTheStack) {
  constexpr std::size_t kDepth = 2000;
  // These nest braces, loops, both branches of an `if`, and definitions within definitions. Only
  // well-formed graphs are expected, not block counts, since the shape depends on where the
  // parser's limit turns the rest into `ERROR` nodes.
  const std::string texts[] = {
      repeated("{", kDepth) + "x" + repeated("}", kDepth),
      repeated("if (a) {", kDepth) + "x" + repeated("}", kDepth),
      repeated("if (a) ", kDepth) + "x",
      repeated("if (a) b else {", kDepth) + "x" + repeated("}", kDepth),
      repeated("for (i in x) ", kDepth) + "x",
      repeated("repeat {", kDepth) + "break" + repeated("}", kDepth),
      repeated("while (a) {", kDepth) + "next" + repeated("}", kDepth),
      repeated("function() {", kDepth) + "x" + repeated("}", kDepth),
  };
  for (const std::string &text : texts) {
    // The texts run to thousands of bytes, and their first 20 already tell them apart.
    SCOPED_TRACE(text.substr(0, 20));
    const cst::ParseResult parsed = parse_text(text);
    std::optional<FileControlFlow> flow;
    orvex::test::run_with_small_stack([&] { flow = build_file_control_flow(parsed.root()); });
    ASSERT_TRUE(flow.has_value());
    expect_well_formed(*flow, text.size());
  }
}

} // namespace
} // namespace orvex::semantic::cfg
