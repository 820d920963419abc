// The DCF parser: the line tree of each kind of line, the three diagnostics,
// line ends, white space, losslessness on random input, and the texts of the
// reasons for leaving a DESCRIPTION unformatted.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "orvex-parser/dcf/unformatted_reason.hpp"
#include "tests/parser/dcf_tree_check.hpp"

namespace orvex::dcf {
namespace {

using cst::ParseError;
using testing::check_dcf_parse;
using testing::dump_dcf_tree;
using testing::escape_text;

// Expected for an indented line when no field is open: at the start of the text, after a blank
// line or after a malformed line. The span takes in the indentation but not the line end. These
// three strings stand above the case table because it copies them while it is being initialized,
// and that runs in order of definition.
const std::string kContinuation(parser::kContinuationAtRecordStart);
// The span covers the colon, since there is no name to point at: {0, 1} for ": rest" and {1, 2}
// when one byte of white space comes first. The line still becomes a FIELD.
const std::string kEmptyName(parser::kEmptyFieldName);
// Expected for a line that has no colon and does not start with a space or tab. It closes the open
// field but not the record, so a later field line can still join that record.
const std::string kMalformed(parser::kMalformedLine);

// Legend: the input text, the tree dump, and the diagnostics (message, start,
// end) in order.
struct TreeCase {
  const char *name;
  std::string text;
  // A node is written as its kind with its children in brackets, a token as its kind with its text
  // in quotes. Control and non-ASCII bytes show as escapes, so a wrong split inside a multi-byte
  // character would be visible.
  std::string tree;
  // Compared in order, spans included. An empty list states that the text must parse without a
  // diagnostic.
  std::vector<ParseError> errors;
};

// A line of nothing but white space, Unicode white space included, ends the record, so the
// indented "  c" after it has no field to continue. Yet a no-break space at the start of a line
// with text is no indentation. A comment stays in the field between two value lines, in the record
// after a malformed line, and at the root outside records. One literal is broken between \xA0 and
// "b" because "b" is a hex digit and would be read into the escape.
const TreeCase kTreeCases[] = {
    {"empty text", "", "ROOT[]", {}},
    {"field without final line end",
     "Package: mypkg",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"Package" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"mypkg"]]]])",
     {}},
    {"field ending at its colon at the end",
     "Package:",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"Package" COLON":"]]])",
     {}},
    {"field ending at its colon before a line feed",
     "Package:\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"Package" COLON":" VALUE_LINE[NEWLINE"\n"]]]])",
     {}},
    {"only white space after the colon",
     "A:   ",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE"   "]]]])",
     {}},
    {"title with spaces",
     "Title: Model Fitting\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"Title" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"Model Fitting" NEWLINE"\n"]]]])",
     {}},
    {"carriage return and line feed endings",
     "A: b\r\n\r\nC: d \r\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b" NEWLINE"\r\n"]]] )"
     R"(BLANK_LINE[NEWLINE"\r\n"] )"
     R"(RECORD[FIELD[FIELD_NAME"C" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"d" WHITESPACE" " NEWLINE"\r\n"]]]])",
     {}},
    {"a lone carriage return is content",
     "A: b\rc\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b\rc" NEWLINE"\n"]]]])",
     {}},
    {"continuation lines join the field",
     "Imports:\n    rlang,\n\ttibble\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"Imports" COLON":" VALUE_LINE[NEWLINE"\n"] )"
     R"(VALUE_LINE[WHITESPACE"    " VALUE_TEXT"rlang," NEWLINE"\n"] )"
     R"(VALUE_LINE[WHITESPACE"\t" VALUE_TEXT"tibble" NEWLINE"\n"]]]])",
     {}},
    {"a line of spaces closes the record",
     "A: b\n   \n  c\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b" NEWLINE"\n"]]] )"
     R"(BLANK_LINE[WHITESPACE"   " NEWLINE"\n"] )"
     R"(RECORD[MALFORMED_LINE[MALFORMED_TEXT"  c" NEWLINE"\n"]]])",
     {{kContinuation, 9, 12}}},
    {"a line of Unicode white space is blank",
     "A: b\n\xE3\x80\x80\nC: d",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b" NEWLINE"\n"]]] )"
     R"(BLANK_LINE[WHITESPACE"\xe3\x80\x80" NEWLINE"\n"] )"
     R"(RECORD[FIELD[FIELD_NAME"C" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"d"]]]])",
     {}},
    {"an indented hash is value text",
     "A: b\n  # not a comment\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b" NEWLINE"\n"] )"
     R"(VALUE_LINE[WHITESPACE"  " VALUE_TEXT"# not a comment" NEWLINE"\n"]]]])",
     {}},
    {"a comment between value lines stays in the field",
     "A: b\n# note\n  c\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b" NEWLINE"\n"] )"
     R"(COMMENT_LINE[COMMENT_TEXT"# note" NEWLINE"\n"] )"
     R"(VALUE_LINE[WHITESPACE"  " VALUE_TEXT"c" NEWLINE"\n"]]]])",
     {}},
    {"comments outside records sit at the root",
     "# top\nA: b\n\n# after",
     R"(ROOT[COMMENT_LINE[COMMENT_TEXT"# top" NEWLINE"\n"] )"
     R"(RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b" NEWLINE"\n"]]] )"
     R"(BLANK_LINE[NEWLINE"\n"] COMMENT_LINE[COMMENT_TEXT"# after"]])",
     {}},
    {"a line starting with a colon has no name",
     ": rest\n",
     R"(ROOT[RECORD[FIELD[COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"rest" NEWLINE"\n"]]]])",
     {{kEmptyName, 0, 1}}},
    {"a name of white space only is empty",
     "\x0B: v",
     R"(ROOT[RECORD[FIELD[WHITESPACE"\x0b" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"v"]]]])",
     {{kEmptyName, 1, 2}}},
    {"spaces before the colon",
     "Name  : v",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"Name" WHITESPACE"  " COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"v"]]]])",
     {}},
    {"only the first colon splits",
     "URL: https://x.org/a:b",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"URL" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"https://x.org/a:b"]]]])",
     {}},
    {"names are not validated",
     "Two words: v",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"Two words" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"v"]]]])",
     {}},
    {"a line without a colon closes the field",
     "A: b\nnot a field\n  c\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b" NEWLINE"\n"]] )"
     R"(MALFORMED_LINE[MALFORMED_TEXT"not a field" NEWLINE"\n"] )"
     R"(MALFORMED_LINE[MALFORMED_TEXT"  c" NEWLINE"\n"]]])",
     {{kMalformed, 5, 16}, {kContinuation, 17, 20}}},
    {"a comment after a malformed line joins the record",
     "junk\r\n# c\nA: b",
     R"(ROOT[RECORD[MALFORMED_LINE[MALFORMED_TEXT"junk" NEWLINE"\r\n"] )"
     R"(COMMENT_LINE[COMMENT_TEXT"# c" NEWLINE"\n"] )"
     R"(FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b"]]]])",
     {{kMalformed, 0, 4}}},
    {"an indented first line",
     "  x\n",
     R"(ROOT[RECORD[MALFORMED_LINE[MALFORMED_TEXT"  x" NEWLINE"\n"]]])",
     {{kContinuation, 0, 3}}},
    {"no-break space does not indent",
     "A: b\n\xC2\xA0x",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b" NEWLINE"\n"]] )"
     R"(MALFORMED_LINE[MALFORMED_TEXT"\xc2\xa0x"]]])",
     {{kMalformed, 5, 8}}},
    {"no-break space around a value is white space",
     "A:\xC2\xA0"
     "b\xC2\xA0\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE"\xc2\xa0" VALUE_TEXT"b" WHITESPACE"\xc2\xa0" NEWLINE"\n"]]]])",
     {}},
    {"a byte order mark starts the first name",
     "\xEF\xBB\xBFPackage: x\n",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"\xef\xbb\xbfPackage" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"x" NEWLINE"\n"]]]])",
     {}},
    {"duplicates and several records are accepted",
     "A: 1\nA: 2\n\nA: 3",
     R"(ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"1" NEWLINE"\n"]] )"
     R"(FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"2" NEWLINE"\n"]]] )"
     R"(BLANK_LINE[NEWLINE"\n"] )"
     R"(RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"3"]]]])",
     {}},
};

TEST(DcfParser, BuildsTheLineTreeAndDiagnostics) {
  for (const TreeCase &c : kTreeCases) {
    SCOPED_TRACE(c.name);
    const cst::ParseResult result = parser::parse(c.text);
    EXPECT_EQ(dump_dcf_tree(result.root()), c.tree);
    EXPECT_EQ(result.errors, c.errors);
    // Checks the tree against the input independently of the expected dump and returns none when
    // it finds no problem. The random test below uses the same check, where no expected tree
    // exists.
    EXPECT_EQ(check_dcf_parse(c.text, result), std::nullopt);
  }
}

TEST(DcfParser, DocumentIsTheRoot) {
  const cst::ParseResult result = parser::parse(std::string_view("A: b\n"));
  EXPECT_EQ(dcf_document(result), result.root());
  // The tree itself records its language, which is what lets the readers refuse a tree of the
  // other one.
  EXPECT_EQ(result.tree->language(), cst::Language::Dcf);
}

TEST(DcfParser, KindsAreNeverReadAcrossLanguages) {
  // A DCF kind read as an R kind throws in the tree; an R tree handed to the
  // DCF readers throws here, instead of misreading BINARY_EXPR as RECORD.
  const cst::ParseResult dcf = parser::parse(std::string_view("A: b\n"));
  EXPECT_THROW((void)dcf.root().kind(), InvariantError);

  // A hand-made R tree of one BINARY_EXPR around the single byte "x". It need not be valid R: what
  // counts is the language given to the builder and a root whose kind is not a DCF one.
  cst::TreeBuilder builder(SharedText(std::string_view("x")), cst::Language::R);
  builder.start_node(cst::CstKind::BINARY_EXPR);
  builder.token(cst::CstKind::IDENT, 0, 1);
  builder.finish_node();
  const cst::ParseResult r_tree{builder.finish(), {}};
  // Each reader is called separately, because each is an entry point that could be handed a
  // foreign tree on its own.
  EXPECT_THROW((void)dcf_kind(r_tree.root()), InvariantError);
  EXPECT_THROW((void)dcf_token_of_kind(r_tree.root(), DcfKind::COLON), InvariantError);
  EXPECT_THROW((void)find_dcf_field(r_tree.root(), "A"), InvariantError);
  try {
    (void)dcf_document(r_tree);
    // Reached only if nothing was thrown. The try block stands in for EXPECT_THROW because the
    // message is checked as well.
    ADD_FAILURE() << "an R tree passed as a DCF document";
  } catch (const InvariantError &error) {
    EXPECT_STREQ(error.what(), "the DCF parser always roots the tree at ROOT");
  }
}

TEST(DcfParser, TokenOfKindLooksAtOwnTokensOnly) {
  // The space before the colon is byte 1 and belongs to the FIELD. The one after it, byte 3,
  // belongs to the VALUE_LINE, so asking the field for WHITESPACE must give {1, 2}. The record has
  // no FIELD_NAME token of its own, only one inside its child, and the lookup must return null
  // there.
  const cst::ParseResult result = parser::parse(std::string_view("A : b\n"));
  const cst::CstNode record = result.root().first_child_node();
  const cst::CstNode field = record.first_child_node();
  EXPECT_FALSE(dcf_token_of_kind(record, DcfKind::FIELD_NAME));
  EXPECT_EQ(dcf_token_of_kind(field, DcfKind::FIELD_NAME).text(), "A");
  EXPECT_EQ(dcf_token_of_kind(field, DcfKind::WHITESPACE).span(), (cst::TextSpan{1, 2}));
  EXPECT_FALSE(dcf_token_of_kind(field, DcfKind::VALUE_TEXT)); // inside the value line
}

TEST(DcfParser, KindNamesMatchTheirNumbers) {
  // The raw number is the form in which a tree stores a kind, so these are written out rather than
  // derived from the enum. A change that shifts one of the four, or gives it another kind's name,
  // fails here.
  const struct {
    DcfKind kind;
    cst::RawKind raw;
    std::string_view name;
  } kinds[] = {
      {DcfKind::ROOT, 0, "ROOT"},
      {DcfKind::MALFORMED_LINE, 6, "MALFORMED_LINE"},
      {DcfKind::FIELD_NAME, 7, "FIELD_NAME"},
      {DcfKind::NEWLINE, 13, "NEWLINE"},
  };
  for (const auto &k : kinds) {
    EXPECT_EQ(to_raw(k.kind), k.raw);
    EXPECT_EQ(dcf_kind_name(k.kind), k.name);
  }
}

// Random texts built from the pieces that matter to the grammar: names,
// colons, indents, both line ends, lone carriage returns, comments,
// directives, dependency punctuation, non-ASCII white space, a byte order
// mark, and now and then an arbitrary byte. Fixed seeds keep it repeatable.
std::string random_dcf_text(std::mt19937 &random) {
  // Static, so the list is built once and not for each text. The plain line feed is listed twice
  // to double its chance, which gives more and shorter lines.
  static const std::vector<std::string> kPieces = {"Package",
                                                   "Imports",
                                                   "Depends",
                                                   "Suggests",
                                                   "LinkingTo",
                                                   ":",
                                                   ": ",
                                                   " ",
                                                   "  ",
                                                   "\t",
                                                   "\n",
                                                   "\n",
                                                   "\n  ",
                                                   "\r\n",
                                                   "\r",
                                                   "#",
                                                   "# orvex-lint skip foo: why",
                                                   "# orvex-format off",
                                                   ",",
                                                   ", ",
                                                   "(",
                                                   ")",
                                                   ">=",
                                                   "<",
                                                   "==",
                                                   "!=",
                                                   "1.0.0",
                                                   "rlang",
                                                   "R (>= 4.1)",
                                                   "\xC2\xA0",
                                                   "\xE3\x80\x80",
                                                   "\xEF\xBB\xBF",
                                                   "\x0B",
                                                   "x",
                                                   "y z"};
  std::string text;
  // From 0 to 39 pieces, so the empty text turns up too. Plain remainders are used instead of a
  // standard distribution: the output of `mt19937` is fixed by the C++ standard, that of the
  // distributions is not, and the same seed should give the same texts with any library.
  const int n_pieces = static_cast<int>(random() % 40);
  for (int i = 0; i < n_pieces; ++i) {
    // About one piece in 16 is a single byte of any value. It can be a zero byte or break a UTF-8
    // sequence, which none of the listed pieces does by itself.
    if (random() % 16 == 0) {
      text.push_back(static_cast<char>(random() % 256));
    } else {
      text += kPieces[random() % kPieces.size()];
    }
  }
  return text;
}

TEST(DcfParser, RandomTextsKeepEveryInvariant) {
  for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U}) {
    // One generator serves the 3000 texts of a seed, each text continuing where the last one
    // stopped. The eight seeds make 24,000 texts. A single text can't be made again from its seed
    // alone, which is why a failure prints the input.
    std::mt19937 random(seed);
    for (int i = 0; i < 3000; ++i) {
      const std::string text = random_dcf_text(random);
      const cst::ParseResult result = parser::parse(text);
      const auto problem = check_dcf_parse(text, result);
      // Fatal, so the first bad text ends the test and is not buried under thousands of similar
      // ones.
      ASSERT_EQ(problem, std::nullopt)
          << "seed " << seed << ", input \"" << escape_text(text) << "\"\n"
          << dump_dcf_tree(result.root());
    }
  }
}

TEST(DcfUnformattedReason, DisplaysItsText) {
  using R = UnformattedReason;
  // The inner braces build one alternative with its data, the outer ones the reason that holds it.
  // RecordCount appears with 2 and with 0 because both too many and too few records use the same
  // wording.
  const struct {
    UnformattedReason reason;
    std::string_view text;
  } cases[] = {
      {{R::RecordCount{2}}, "the file holds 2 records, not one"},
      {{R::RecordCount{0}}, "the file holds 0 records, not one"},
      {{R::DuplicateField{"Title"}}, "duplicate field Title"},
      {{R::WhitespaceBeforeColon{"Version"}}, "whitespace before the colon of field Version"},
      {{R::NonUtf8Encoding{"latin1"}}, "declared encoding latin1 is not UTF-8"},
      {{R::MalformedLine{}}, "the file has a malformed line"},
      {{R::ByteOrderMark{}}, "the file starts with a byte order mark"},
      {{R::UnrecognizedStructure{}}, "unrecognized document structure"},
  };
  for (const auto &c : cases) {
    // Compares the complete text, so a change of wording has to be made here as well.
    EXPECT_EQ(to_string(c.reason), c.text);
  }
}

} // namespace
} // namespace orvex::dcf
