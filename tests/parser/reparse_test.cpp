// Incremental reparse: which edits are reparsed in place, which fall back to
// a full parse, and that every result equals the full parse of the new text.
#include "orvex-parser/parser/reparse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/corpus.cpp" // the corpus generator, compiled into this test
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/dump.hpp"
#include "orvex-parser/parser/escapes.hpp"
#include "tests/cst/tree_test_access.hpp"

namespace orvex::parser::reparse {
namespace {

using cst::CstKind;

std::vector<cst::ParseError> sorted(std::vector<cst::ParseError> errors) {
  std::stable_sort(errors.begin(), errors.end(), [](const auto &a, const auto &b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });
  return errors;
}

// The incremental result, checked against the full parse of the new text;
// none when the reparse fell back.
std::optional<cst::ParseResult> reparse_checked(const cst::ParseResult &old, std::string_view text,
                                                const TextChange &change) {
  const core::ParseOptions options;
  std::optional<cst::ParseResult> result =
      reparse_change(old.root(), text, old.errors, change, options);
  if (result) {
    const std::string new_text = apply_change(change, text);
    const cst::ParseResult full = core::parse(new_text, options);
    EXPECT_EQ(dump::dump_tree(result->root()), dump::dump_tree(full.root()))
        << "old: " << text << "\nnew: " << new_text;
    // The same arrays too: the splice numbers and stores everything as a
    // parse of the whole text does.
    EXPECT_EQ(cst::TreeTestAccess::arrays(*result->tree), cst::TreeTestAccess::arrays(*full.tree))
        << "old: " << text << "\nnew: " << new_text;
    EXPECT_EQ(result->errors, sorted(full.errors)) << "old: " << text << "\nnew: " << new_text;
  }
  return result;
}

// Legend: the old text, the bytes [start, end) it replaces with `text`, and
// whether the edit is reparsed incrementally (false: the caller must parse
// in full).
struct EditCase {
  std::string_view old_text;
  std::uint64_t start;
  std::uint64_t end;
  std::string_view text;
  bool incremental;
};

TEST(ReparseEdits, TakeARegionOrFallBack) {
  const EditCase cases[] = {
      // A letter inside a name, and names typed on at their end: in an
      // assignment, alone on the last line with and without its line break,
      // in a call; what would change the name's class or run into the next
      // token is not taken there.
      {"foo <- 1\n", 1, 1, "x", true},
      {"foo <- 1\n", 3, 3, "x", true},
      {"x <- 1\na\n", 8, 8, "b", true},
      {"x <- 1\na", 8, 8, "b", true},
      {"x <- 1\na\n", 8, 8, "1.", true},
      {"f(a)\n", 3, 3, "b", true},
      {"x <- 1\ni\n", 8, 8, "f", false},
      {"x <- 1\nTRU\n", 10, 10, "E", false},
      {"x <- 1\na\n", 8, 8, "(", false},
      {"x <- 1\n`a`\n", 10, 10, "b", false},
      {"x <- 1\na\n", 8, 8, " +", false},
      // Inside a block: replacing a name, appending to it, breaking a string.
      {"f <- function() { x }\n", 18, 19, "y", true},
      {"f <- function() { x }\n", 19, 19, "1", true},
      {"f <- function() { \"a\" }\ny\n", 20, 21, "", false},
      // A comment that becomes a roxygen line.
      {"x # note\ny\n", 2, 3, "#'", false},
      {"x # note\ny\n", 3, 3, "'", false},
      // A token next to an error that overlaps it.
      {"f(a b)\n", 4, 5, "c", true},
      // Removing a block's brace.
      {"g <- function() {\n  x\n}\n", 16, 17, "", false},
      // A dangling operator before another statement.
      {"x <- 1\ny\n", 6, 6, " +", false},
      // Roxygen blocks and the blank lines between statements. A top-level
      // block is its own region, wherever the edit falls strictly inside
      // it, while it stays one block: not when the edit splits it with a
      // blank line, makes a line code, or reaches its first or last byte,
      // nor for a block that does not start its line.
      {"#' Title\n#' @param x a\nf <- function(x) x\n", 3, 4, "W", true},
      {"#' Title\n#'  @param x a\nf <- function(x) x\n", 11, 12, "", true},
      {"x <- 1\n#' Title\n#' @details\n#' - a\nf <- 1\n", 28, 28, " ", true},
      {"#' a\n#' @md\n#' *b*\nf <- 1\n", 9, 11, "noMd", true},
      {"#' a\n#' b\nf <- 1\n", 4, 4, "\n", false},
      {"#' a\n#' b\nf <- 1\n", 5, 7, "", false},
      {"#' a\n#' b\nf <- 1\n", 0, 1, "", false},
      {"#' a\n#' b\nf <- 1\n", 8, 9, "c", false},
      {"  #' a\n#' b\nf <- 1\n", 5, 6, "c", false},
      {"#' a\n# note\n#' b\nf <- 1\n", 6, 6, "'", true},
      {"x\n\n\ny\n", 2, 2, " ", false},
      // Names the parser reads by text (after `0 `, so that the statement
      // region is refused too).
      {"0 f <- function(a) a\n", 16, 17, "NA", false},
      {"0 x |> f()\n", 7, 8, "return", false},
      {"0 x |> return()\n", 7, 13, "f", false},
      {"0 f <- function(next) 1\n", 16, 20, "nxt", false},
      {"0 a::b\n", 5, 6, "NULL", false},
      // A raw string that the edit lets form, after and before the region.
      {"x'(a)'\n", 0, 1, "r", false},
      {"r\"(\" ; { a }\n", 10, 10, ")\"", false},
      // The error state of a block flips while a statement follows on its
      // line; the same edit with the statements on their own lines.
      {"g({ a }) h\n", 4, 5, "a b", false},
      {"g({ a })\nh\n", 4, 5, "a b", true},
      // Brackets left open or closed across the region.
      {"x[f({ a })]\n", 6, 6, "[", false},
      {"0 x[{ a }]\n", 6, 7, "]", false},
      // The statement around the block balances the brackets again; a `]`
      // in the block half closes the `[[`, which the statement leaves open.
      {"x[{ a }]\n", 4, 5, "] [", true},
      {"x[[{ a }]]\n", 5, 6, "]", false},
      // A `[[` closed by two separate `]`, and the half-closed `[[` that
      // splitting its `]]` makes anew.
      {"x[[1] ]\ny\n", 3, 4, "2", true},
      {"x[[1]]\n", 5, 5, " ", false},
      // An escape that becomes a NUL, and one that stops being one.
      {"x <- \"a\"\ny\n", 6, 7, "\\0", true},
      {"x <- \"\\0\"\ny\n", 6, 8, "a", true},
      {"f({ \"\\0\" })\n", 5, 7, "\\x0", true},
      {"function(a = { b }) c\n", 15, 16, ")", false},
      // A statement that would run on into what follows it.
      {"f <- function(x) 1{y}\n", 16, 18, "", false},
      {"if (a) b\n1\nelse c\n", 7, 8, "b +", false},
      // An `if` keeps its `else` across the line break.
      {"if (a) b + 1\nelse c\n", 9, 12, "", true},
      // Calls and `::` inside a block read by an enclosing `::`.
      {"0 { a }::b\n", 4, 5, "f()", false},
      // A statement region and a nested block.
      {"x <- c(1, 2)\ny\n", 10, 11, "3", true},
      {"f <- function() {\n  if (a) {\n    b\n  }\n}\n", 33, 34, "c + 1", true},
      // An error's recovery takes its line break, and the statement after
      // it may then continue it with an operator: it is parsed in full.
      {"aa\n <=\n c<\xC2\xA7 3\n", 8, 9, "<\xC2\xA7 ", false},
      {"<=\nc < 3\n", 3, 5, "", false},
      // A `;` before a statement separates it from the one before.
      {"$$d$;;", 0, 0, ";;", false},
      // A name for a name there keeps the tree's shape.
      {"<=\nc < 3\n", 3, 4, "d", true},
      // A list left open ends at a line no deeper than the line of its `(`:
      // a block that starts on that line cannot tell its indentation (the
      // statement around it is reparsed instead), a block around it can.
      {"f <- function(x) {\n  if (x) { y = f(a\n  z\n  )}\n}\n", 36, 37, "a + 1", true},
      {"f <- function(x) {\n  y = f(a\n  z\n  )\n}\n", 27, 28, "a + 1", true},
      // The list before a statement was cut where it starts, so its error
      // stands on the statement's first token; a line after an argument
      // without a comma ends the list or goes on with it as the line closes
      // the list or not, and a block on it may decide that; the indentation
      // of a cut line, and of a line that a block ends and a list opens on.
      {"foo <- R6Class(1\nbfor<- f@<oo", 26, 27, "", false},
      {"f(1\nb <- g(x)\n", 11, 12, "y + 1", false},
      {"f(1\nb <- g(x)\n", 11, 12, "y", true},
      {"f(1\n{ a })\n", 7, 7, "\n", false},
      {"f(1\n{ a\n})\n", 7, 8, "", false},
      {"f(1\nx { a })\n", 9, 9, "\n", false},
      {"  f(1\n  b\n", 7, 7, " ", false},
      {"  f(1\n   b\n", 7, 8, "", false},
      {"f(1,\n  b\n)\n", 6, 6, " ", true},
      {"g({\n  a\n }, f(1\n  z\n))\n", 9, 9, " ", false},
      // A lone carriage return ends the line as a line feed does, for the
      // indentation of the line a list opens on too.
      {"g({\n  a\n }\r, f(1\n  z\n))\n", 9, 9, " ", true},
      {"g({\n  a\n }\x01\r, f(1\n  z\n))\n", 9, 9, " ", true},
      // A block left open to the end of the text silences the error of the
      // `[` left open around it; one closed by its own `}` is reparsed.
      {"f[{ {}", 4, 5, "", false},
      {"f[{ {} }", 4, 6, "", true},
      // The call's list, cut by the next line, reported it at that line's
      // first token, after the statement; the edit removes the call.
      {std::string_view("h <n(>)\0\r\r\0\x02\0", 13), 3, 4, "<", false},
      // A quoted name that loses its line break: the `[` after it, left
      // open, now starts on the statement's first line, and its list goes
      // on across the next line break.
      {std::string_view("c`\n `[z\n \0", 10), 2, 4, "[z", false},
  };
  for (const EditCase &edit : cases) {
    SCOPED_TRACE(std::string(edit.old_text) + " / " + std::string(edit.text));
    const cst::ParseResult old = core::parse(edit.old_text, {});
    const auto result =
        reparse_checked(old, edit.old_text, {edit.start, edit.end, std::string(edit.text)});
    EXPECT_EQ(result.has_value(), edit.incremental);
  }
}

TEST(ReparseEdits, ErrorsAfterTheRegionMoveAndInsideAreReplaced) {
  const std::string text = "f({ a b })\nx y\n";
  const cst::ParseResult old = core::parse(text, {});
  ASSERT_EQ(old.errors.size(), 2U);
  // `a b` becomes `a\nb`: the block's error goes, the one on the next line
  // moves by one byte and keeps its message.
  const auto result = reparse_checked(old, text, {5, 6, "\n"});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->errors.size(), 1U);
  EXPECT_EQ(result->errors[0].message, "expected a newline or ';' between statements");
  EXPECT_EQ(result->errors[0].span.start, 13U);
}

TEST(ReparseEdits, InvalidChangesAndEditListsGiveNothing) {
  const std::string text = "a\xC3\xA9 <- 1\n";
  const cst::ParseResult old = core::parse(text, {});
  const core::ParseOptions options;
  EXPECT_FALSE(reparse_change(old.root(), text, old.errors, {2, 2, "x"}, options)); // inside é
  EXPECT_FALSE(reparse_change(old.root(), text, old.errors, {3, 1, ""}, options));  // reversed
  EXPECT_FALSE(reparse_change(old.root(), text, old.errors, {0, 99, ""}, options)); // past end
  EXPECT_FALSE(reparse(old.root(), text, old.errors, {}, text, options));
  const std::vector<TextChange> edits = {{0, 1, "b"}, {0, 1, "c"}};
  EXPECT_FALSE(reparse(old.root(), text, old.errors, edits, "d\xC3\xA9 <- 1\n", options));
  const auto chained = reparse(old.root(), text, old.errors, edits, "c\xC3\xA9 <- 1\n", options);
  ASSERT_TRUE(chained);
  EXPECT_EQ(chained->root().text(), "c\xC3\xA9 <- 1\n");
}

TEST(ReparseText, SingleChangeKeepsCharacterBoundaries) {
  struct Case {
    std::string_view old_text, new_text;
    TextChange change;
  };
  const Case cases[] = {
      {"a\xC3\xA9", "a\xC3\xA8", {1, 3, "\xC3\xA8"}},
      {"abc", "abc", {3, 3, ""}},
      {"abc", "abXc", {2, 2, "X"}},
      {"aaa", "aa", {2, 3, ""}},
      {"", "x", {0, 0, "x"}},
  };
  for (const Case &c : cases) {
    const TextChange change = single_change(c.old_text, c.new_text);
    EXPECT_EQ(change, c.change) << c.old_text << " -> " << c.new_text;
    EXPECT_TRUE(change_maps_texts(change, c.old_text, c.new_text));
    EXPECT_EQ(apply_change(change, c.old_text), c.new_text);
  }
  // Long texts, whose equal ends are passed over in blocks: a change at,
  // next to and far from a block's edge, and one in a run of equal bytes,
  // which the longest equal start takes.
  std::string long_text;
  for (int i = 0; i < 300; ++i) {
    long_text += static_cast<char>('a' + i % 23);
  }
  for (const std::size_t at : {0, 1, 63, 64, 65, 127, 128, 200, 298, 299}) {
    SCOPED_TRACE(at);
    std::string inserted = long_text;
    inserted.insert(at, "X");
    EXPECT_EQ(single_change(long_text, inserted), (TextChange{at, at, "X"}));
    std::string removed = long_text;
    removed.erase(at, 1);
    EXPECT_EQ(single_change(long_text, removed), (TextChange{at, at + 1, ""}));
  }
  const std::string run(200, 'a');
  EXPECT_EQ(single_change(run, run.substr(1)), (TextChange{199, 200, ""}));
  // A two-byte character across a block's edge, changed in its last byte.
  const std::string before = std::string(63, 'a') + "\xC3\xA9" + std::string(100, 'b');
  const std::string after = std::string(63, 'a') + "\xC3\xA8" + std::string(100, 'b');
  EXPECT_EQ(single_change(before, after), (TextChange{63, 65, "\xC3\xA8"}));
  const std::vector<TextChange> changes = {{0, 1, "xy"}, {2, 3, ""}};
  EXPECT_TRUE(changes_reproduce_text("abc", changes, "xyc"));
  EXPECT_FALSE(changes_reproduce_text("abc", changes, "xyz"));
  EXPECT_TRUE(changes_reproduce_text("abc", {}, "abc"));
  EXPECT_FALSE(change_maps_texts({2, 1, ""}, "abc", "abc"));
}

TEST(ReparseNodePtr, ResolvesOnlyTheSameSpanAndKind) {
  const cst::ParseResult parsed = core::parse("x <- f(1)\n", {});
  const cst::CstNode call = parsed.root().first_child_node().last_child().as_node();
  ASSERT_EQ(call.kind(), CstKind::CALL_EXPR);
  const NodePtr remembered{call.span().start, call.span().length(), CstKind::CALL_EXPR};
  const auto found = remembered.resolve(parsed.root());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, call);
  EXPECT_FALSE((NodePtr{call.span().start, call.span().length(), CstKind::BLOCK_EXPR}.resolve(
      parsed.root())));
  EXPECT_FALSE(remembered.resolve(call));
  EXPECT_FALSE((NodePtr{5, 100, CstKind::CALL_EXPR}.resolve(parsed.root())));
  const cst::ParseResult errors = core::parse("(\n", {});
  const cst::CstNode error = errors.root().first_child_node();
  ASSERT_EQ(error.kind(), CstKind::ERROR);
  EXPECT_TRUE(
      (NodePtr{error.span().start, error.span().length(), static_cast<CstKind>(200)}.resolve(
          errors.root())));
}

bool ends_open(const cst::ParseResult &parsed) {
  const cst::CstToken last = parsed.root().last_token();
  return last && escapes::is_unclosed_quote(last.text());
}

// The random numbers of the property tests: xorshift from a fixed seed, so
// that failures are reproducible.
class Random {
public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL) {}

  // A number below `n`.
  std::size_t operator()(std::size_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::size_t>(state_ % n);
  }

private:
  std::uint64_t state_;
};

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A random edit of `text` at `start`, moved back to a character boundary:
// an insertion, a deletion or a replacement of one to three characters,
// the new text one of `snippets`.
TextChange random_change(std::string_view text, std::uint64_t start,
                         std::span<const std::string_view> snippets, Random &random) {
  TextChange change;
  change.start = start;
  while (change.start > 0 && change.start < text.size() &&
         is_continuation_byte(text[change.start])) {
    --change.start;
  }
  change.end = change.start;
  const std::size_t shape = random(3);
  if (shape != 0) { // a deletion or a replacement
    change.end = std::min<std::uint64_t>(text.size(), change.start + 1 + random(3));
    while (change.end < text.size() && is_continuation_byte(text[change.end])) {
      ++change.end;
    }
  }
  if (shape != 1) {
    change.text = snippets[random(snippets.size())];
  }
  return change;
}

// Random edits of generated package code: every incremental result must
// equal the full parse. Fixed seeds keep failures reproducible.
TEST(ReparseProperty, RandomEditsMatchAFullParse) {
  constexpr std::string_view kSnippets[] = {
      "x",      "r",  "'",      "\"",           "(",  ")",   "[",         "]",    "]]",
      "[[",     "{",  "}",      "#'",           "#",  "\n",  " ",         "1",    "e",
      "+",      "::", "return", "NA",           ";",  "-",   "`",         "r\"(", ")\"",
      "\\",     "if", "else",   "function(a) ", "f(", "] ]", "]\n# c\n]", "\\0",  "\\x0",
      "\\u{0}",
  };
  std::size_t n_edits = 0;
  std::size_t n_incremental = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    std::string text = bench::generate_corpus(3'000, seed);
    cst::ParseResult current = core::parse(text, {});
    Random random(seed);
    for (int step = 0; step < 300; ++step) {
      const TextChange change = random_change(text, random(text.size() + 1), kSnippets, random);
      // A text that ends inside an open quote is always parsed whole.
      const bool was_open = ends_open(current);
      std::optional<cst::ParseResult> result = reparse_checked(current, text, change);
      text = apply_change(change, text);
      const bool incremental = result.has_value();
      current = incremental ? std::move(*result) : core::parse(text, {});
      if (was_open || ends_open(current)) {
        EXPECT_FALSE(incremental) << "an open quote at the end was reparsed in part";
      } else {
        ++n_edits;
        n_incremental += incremental ? 1 : 0;
      }
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
  // Most edits land inside a name, a number or a function body (counted over
  // the texts that do not end inside an open quote).
  EXPECT_GT(n_incremental, n_edits / 6);
}

// Random edits strictly inside the top-level roxygen blocks of generated
// package code, with the texts that change tags, markdown, Rd macros, code
// fences and where a block ends: every incremental result must equal the
// full parse, and most edits keep the block and are taken in place.
TEST(ReparseProperty, RandomEditsInRoxygenBlocksMatchAFullParse) {
  constexpr std::string_view kSnippets[] = {
      " ",     "  ",      "x",    "@",       "@param x ", "@md", "@noMd", "@examples", "@export",
      "\n#' ", "\n",      "\n\n", "\n# c\n", "#",         "'",   "`",     "```",       "[",
      "]",     "\\code{", "}",    "\\link[", "*",         "- ",  "1. ",   "<",         "\"",
      "r\"(",  ")\"",     "%",    "\t",      "\u00e9",    "(",   ")",     "{",         "\\",
  };
  std::size_t n_edits = 0;
  std::size_t n_incremental = 0;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    const std::string original = bench::generate_corpus(3'000, 100 + seed);
    std::string text = original;
    cst::ParseResult current = core::parse(text, {});
    Random random(seed);
    for (int step = 0; step < 200; ++step) {
      std::vector<cst::TextSpan> blocks;
      for (const cst::CstElement child : current.root().children()) {
        if (!child.is_token() && child.kind() == CstKind::ROXYGEN_BLOCK &&
            child.span().length() > 2) {
          blocks.push_back(child.span());
        }
      }
      if (blocks.empty()) {
        break;
      }
      const cst::TextSpan block = blocks[random(blocks.size())];
      const TextChange change =
          random_change(text, block.start + 1 + random(block.length() - 2), kSnippets, random);
      std::optional<cst::ParseResult> result = reparse_checked(current, text, change);
      text = apply_change(change, text);
      n_edits += 1;
      n_incremental += result ? 1 : 0;
      current = result ? std::move(*result) : core::parse(text, {});
      if (::testing::Test::HasFailure()) {
        return;
      }
      // A text with errors is always parsed whole: the edits go on from
      // the clean text.
      if (!current.errors.empty()) {
        text = original;
        current = core::parse(text, {});
      }
    }
  }
  EXPECT_GT(n_incremental, n_edits / 2);
}

// Typing a line keystroke by keystroke passes through every open state of
// its calls, brackets, strings and headers; each intermediate text, parsed
// in part or whole, must equal its full parse. The cut of a list left open
// depends on the indentation of the line that opens it, which a region that
// starts on that line cannot see (the first two contexts).
TEST(ReparseProperty, TypingALineKeyByKeyMatchesAFullParse) {
  constexpr std::string_view kLines[] = {
      "y = paste0(x, sep = \"\")", "z <- f(g(x), h[[1]], k[2, ])", "g <- function(a, b = 2) {}",
      "if (x == 1) {} else {}",    "for (i in seq_len(n)) {}",     "y <- `a b` |> r\"(q)\"()",
      "while (x) { x }",           "lapply(x, function(v) { v })",
  };
  // Where the line is typed: the marker `@`.
  constexpr std::string_view kContexts[] = {
      "f <- function(x) { @\n  z <- 1:length(x)\n  z\n}\n\ng <- function(a) {\n  a\n}\n",
      "f <- function(x) {\n  if (x) { @\n  z\n  }\n  z\n}\n",
      "f <- function(x) {\n  @\n  z <- 1:length(x)\n  z\n}\n\ng <- function(a) {\n  a\n}\n",
      "  @\nz <- 1\n",
      "@\nz <- 1\n{\n  a\n}\n",
  };
  for (std::string_view context : kContexts) {
    for (std::string_view line : kLines) {
      const std::size_t at = context.find('@');
      std::string text = std::string(context.substr(0, at)) + std::string(context.substr(at + 1));
      cst::ParseResult current = core::parse(text, {});
      for (std::size_t i = 0; i < line.size(); ++i) {
        const TextChange change{at + i, at + i, std::string(1, line[i])};
        std::optional<cst::ParseResult> result = reparse_checked(current, text, change);
        text = apply_change(change, text);
        current = result ? std::move(*result) : core::parse(text, {});
        if (::testing::Test::HasFailure()) {
          return;
        }
      }
    }
  }
}

// The lexer reads a `#'` line as roxygen only where no bracket it keeps is
// open, and a `)` that meets a `{` leaves that `{` open: a `{` typed into a
// call inside a block that the parser closes as before still changes how
// every `#'` line after the block is lexed.
TEST(ReparseEdits, ABraceTheLexerLeavesOpenChangesTheRoxygenAfterTheRegion) {
  const std::string text = "set_sink <- wrap(\n"
                           "  {\n"
                           "    if (is.null(file)) {\n"
                           "    }\n"
                           "    if (sink.number(type = \"message\") != 2L) {\n"
                           "      stop(\"Cannot establish a sink.\",\n"
                           "           call. = FALSE)\n"
                           "    }\n"
                           "    con <- if (is.character(file)) {\n"
                           "    }\n"
                           "  },\n"
                           "  {\n"
                           "  })\n"
                           "#' @export\n";
  const cst::ParseResult old = core::parse(text, {});
  const std::uint64_t at = text.find("= \"message\"") + 1;
  // Either a full parse or a result equal to it.
  (void)reparse_checked(old, text, TextChange{at, at, "{"});
  const std::string new_text = apply_change(TextChange{at, at, "{"}, text);
  EXPECT_EQ(dump::dump_tree(core::parse(new_text, {}).root()).find("ROXYGEN_BLOCK"),
            std::string::npos)
      << "the `#'` line after the call is lexed as a comment";
}

} // namespace
} // namespace orvex::parser::reparse

namespace orvex::cst {
namespace {

CstNode first_block(CstNode root) {
  for (const CstElement child : root.children()) {
    if (child.is_node() && child.as_node().kind() == CstKind::ROXYGEN_BLOCK) {
      return child.as_node();
    }
  }
  return {};
}

CstNode last_block(CstNode root) {
  CstNode last;
  for (const CstElement child : root.children()) {
    if (child.is_node() && child.as_node().kind() == CstKind::ROXYGEN_BLOCK) {
      last = child.as_node();
    }
  }
  return last;
}

// Whether a tree is another with one roxygen block replaced, and nothing
// else changed but what lies after it: true for two parses whose texts
// differ inside the block, whatever it grew by, and false for a copy of
// the second damaged once anywhere outside the block, before or after it.
TEST(SameOutside, OnlyTheReplacedBlockMayDiffer) {
  const parser::core::ParseOptions options;
  const std::string before_text = "x <- f(1, y)\n#' a\n#' @param z\ng <- function(z) {\n  z\n}\n"
                                  "#' c\nh(2)\n";
  const std::string after_text = "x <- f(1, y)\n#' ab `c`\n#' @param z A value.\ng <- function(z) "
                                 "{\n  z\n}\n#' c\nh(2)\n";
  const ParseResult before = parser::core::parse(before_text, options);
  const ParseResult after = parser::core::parse(after_text, options);
  const CstNode old_block = first_block(before.root());
  ASSERT_TRUE(old_block);
  const std::int64_t delta = static_cast<std::int64_t>(after_text.size() - before_text.size());
  const auto new_block_of = [](const SyntaxTree &tree) { return first_block(tree.root()); };
  ASSERT_TRUE(same_outside(*before.tree, old_block, *after.tree, new_block_of(*after.tree), delta));
  // The trees themselves, with no change: any block, no move.
  EXPECT_TRUE(same_outside(*before.tree, last_block(before.root()), *before.tree,
                           last_block(before.root()), 0));
  // Not the block of the change: the tokens after it moved.
  EXPECT_FALSE(same_outside(*before.tree, last_block(before.root()), *after.tree,
                            last_block(after.root()), 0));
  EXPECT_FALSE(same_outside(*before.tree, old_block, *after.tree, new_block_of(*after.tree), 0));

  const std::uint32_t first_inside = new_block_of(*after.tree).first_token().id().value();
  const std::uint32_t past = new_block_of(*after.tree).last_token().id().value() + 1;
  const std::uint32_t block_node = new_block_of(*after.tree).id().value();
  const struct {
    const char *what;
    std::function<void(TreeTestAccess)> damage;
    bool same;
  } cases[] = {
      {"a token inside the block",
       [&](TreeTestAccess t) { t.token_kinds()[first_inside + 1] ^= 1; }, true},
      {"a token kind before", [](TreeTestAccess t) { t.token_kinds()[0] ^= 1; }, false},
      {"a token kind after", [&](TreeTestAccess t) { t.token_kinds()[past + 2] ^= 1; }, false},
      {"a token start before", [](TreeTestAccess t) { t.token_starts()[1] += 1; }, false},
      {"a token start after", [&](TreeTestAccess t) { t.token_starts()[past + 1] += 1; }, false},
      {"a node kind before", [](TreeTestAccess t) { t.node_kinds()[0] ^= 1; }, false},
      {"a node kind after", [&](TreeTestAccess t) { t.node_kinds()[block_node + 1] ^= 1; }, false},
      {"a parent before", [](TreeTestAccess t) { t.node_parents()[0] += 1; }, false},
      {"a parent after", [&](TreeTestAccess t) { t.node_parents()[block_node + 1] += 1; }, false},
      {"children before", [](TreeTestAccess t) { std::swap(t.children()[0], t.children()[1]); },
       false},
      {"children after",
       [](TreeTestAccess t) {
         auto &children = t.children();
         std::swap(children[children.size() - 1], children[children.size() - 2]);
       },
       false},
      {"a child range after", [&](TreeTestAccess t) { t.node_child_begin()[block_node + 2] -= 1; },
       false},
  };
  for (const auto &c : cases) {
    SyntaxTree damaged = *after.tree;
    c.damage(TreeTestAccess{damaged});
    EXPECT_EQ(same_outside(*before.tree, old_block, damaged, new_block_of(damaged), delta), c.same)
        << c.what;
  }
}

} // namespace
} // namespace orvex::cst
