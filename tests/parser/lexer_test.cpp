// The R lexer: token kinds and boundaries for each lexical class, and the
// tiling of the input by the tokens.
#include "orvex-parser/parser/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::parser::lexer {
namespace {

// Each token as "Kind:text"; line breaks in texts are shown as \n and \r.
std::vector<std::string> describe(std::string_view text) {
  // Builds the strings that the case table is compared with. Writing kind and text into one string
  // lets a single vector comparison check order, number, kind and boundaries of the tokens
  // together.
  std::vector<std::string> out;
  for (const LexToken &token : lex(text, false)) {
    std::string shown;
    for (char c : token.text()) {
      // Only line feed and carriage return are rewritten; tabs, form feeds and the bytes of
      // multi-byte characters pass through one at a time and join up again, so é stays é. All arms
      // are std::string because the conditional operator needs one common type. The text "\r\n"
      // therefore shows as the four characters \r\n.
      shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    // The first colon is the separator and the rest is token text. A `:::` token thus reads
    // "Colon3::::", with four colons, and a single `:` reads "Colon::".
    out.push_back(std::string(lex_kind_name(token.kind)) + ":" + shown);
  }
  return out;
}

// One row of the table below. The rows are plain aggregates, so the fields are filled in the order
// in which they are declared here.
struct LexCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // letters, digits and underscores, as GoogleTest requires.
  const char *name;
  // Filled from a string literal, so it ends at the first NUL byte; bytes such as \xFF, which are
  // not valid UTF-8, are kept as they are.
  std::string text;
  std::vector<std::string> tokens; // "Kind:text" in order
};

// Legend: each case lexes `text` and expects exactly `tokens`.
const LexCase kCases[] = {
    {"empty", "", {}},
    {"assign_tight", "a<-1", {"Ident:a", "AssignLeft:<-", "Int:1"}},
    {"less_than_minus",
     "a < -1",
     {"Ident:a", "Whitespace: ", "LessThan:<", "Whitespace: ", "Minus:-", "Int:1"}},
    {"double_less", "a<<b", {"Ident:a", "LessThan:<", "LessThan:<", "Ident:b"}},
    {"super_assign", "x<<-y", {"Ident:x", "SuperAssign:<<-", "Ident:y"}},
    {"super_assign_right", "x->>y", {"Ident:x", "SuperAssignRight:->>", "Ident:y"}},
    {"assign_right", "x->y", {"Ident:x", "AssignRight:->", "Ident:y"}},
    {"pipe",
     "x |> f()",
     {"Ident:x", "Whitespace: ", "Pipe:|>", "Whitespace: ", "Ident:f", "LParen:(", "RParen:)"}},
    {"star_star_is_caret",
     "2 ** 3",
     {"Int:2", "Whitespace: ", "Caret:**", "Whitespace: ", "Int:3"}},
    {"colons",
     "a:::b::c:d:=e",
     {"Ident:a", "Colon3::::", "Ident:b", "Colon2:::", "Ident:c", "Colon::", "Ident:d",
      "Walrus::=", "Ident:e"}},
    {"logic",
     "!a!=b&&c&d||e|f==g",
     {"Bang:!", "Ident:a", "NotEqual:!=", "Ident:b", "And2:&&", "Ident:c", "And:&", "Ident:d",
      "Or2:||", "Ident:e", "Or:|", "Ident:f", "Equal2:==", "Ident:g"}},
    {"comparisons",
     "a<=b>=c>d",
     {"Ident:a", "LessThanOrEqual:<=", "Ident:b", "GreaterThanOrEqual:>=", "Ident:c",
      "GreaterThan:>", "Ident:d"}},
    {"single_punctuation",
     "(){}+/^~?@$;,\\",
     {"LParen:(", "RParen:)", "LBrace:{", "RBrace:}", "Plus:+", "Slash:/", "Caret:^", "Tilde:~",
      "Question:?", "At:@", "Dollar:$", "Semicolon:;", "Comma:,", "Backslash:\\"}},
    {"double_brackets", "x[[i]]", {"Ident:x", "LBrack2:[[", "Ident:i", "RBrack2:]]"}},
    {"lambda",
     "\\(x) x",
     {"Backslash:\\", "LParen:(", "Ident:x", "RParen:)", "Whitespace: ", "Ident:x"}},
    {"int", "42", {"Int:42"}},
    {"int_long", "42L", {"Int:42L"}},
    {"hex_float", "0x1F", {"Float:0x1F"}},
    {"hex_long", "0x1FL", {"Int:0x1FL"}},
    {"hex_without_digits", "0x", {"Float:0x"}},
    {"hex_exponent_without_digit", "0x1p", {"Float:0x1p"}},
    {"exponent_without_digit", "1e", {"Int:1", "Ident:e"}},
    {"exponent_sign_without_digit", "1e+", {"Int:1", "Ident:e", "Plus:+"}},
    {"decimals",
     "1.5 1e3 1. 1.5L 1e3L",
     {"Float:1.5", "Whitespace: ", "Float:1e3", "Whitespace: ", "Float:1.",
      "Whitespace: ", "Int:1.5L", "Whitespace: ", "Int:1e3L"}},
    {"dot_number_no_long", ".5L", {"Float:.5", "Ident:L"}},
    {"complex",
     "3i .5i 1e2i",
     {"Complex:3i", "Whitespace: ", "Complex:.5i", "Whitespace: ", "Complex:1e2i"}},
    {"dot_names",
     "... ..2 .x ._ a..b _x",
     {"Ident:...", "Whitespace: ", "Ident:..2", "Whitespace: ", "Ident:.x",
      "Whitespace: ", "Ident:._", "Whitespace: ", "Ident:a..b", "Whitespace: ", "Ident:_x"}},
    {"dots_alone",
     ". .. ..x",
     {"Ident:.", "Whitespace: ", "Ident:..", "Whitespace: ", "Ident:..x"}},
    {"unicode_identifier",
     "café <- 1",
     {"Ident:café", "Whitespace: ", "AssignLeft:<-", "Whitespace: ", "Int:1"}},
    {"unicode_digit_continues", "x٣", {"Ident:x٣"}},
    {"keywords",
     "if in for else while repeat function",
     {"If:if", "Whitespace: ", "In:in", "Whitespace: ", "For:for", "Whitespace: ", "Else:else",
      "Whitespace: ", "While:while", "Whitespace: ", "Repeat:repeat",
      "Whitespace: ", "Function:function"}},
    // Names that a keyword starts or that start one; the last word ends the
    // text, within and beyond eight bytes of its end.
    {"near_keywords",
     "iff fo in2 functions elsewhere repeat. for_ function",
     {"Ident:iff", "Whitespace: ", "Ident:fo", "Whitespace: ", "Ident:in2", "Whitespace: ",
      "Ident:functions", "Whitespace: ", "Ident:elsewhere", "Whitespace: ", "Ident:repeat.",
      "Whitespace: ", "Ident:for_", "Whitespace: ", "Function:function"}},
    {"keyword_ends_text", "a else", {"Ident:a", "Whitespace: ", "Else:else"}},
    {"name_ends_text", "a els", {"Ident:a", "Whitespace: ", "Ident:els"}},
    {"not_keywords",
     "If TRUE break `if`",
     {"Ident:If", "Whitespace: ", "Ident:TRUE", "Whitespace: ", "Ident:break",
      "Whitespace: ", "Ident:`if`"}},
    {"raw_strings",
     "r'(a)' R'[a]' r'---{a}---'",
     {"String:r'(a)'", "Whitespace: ", "String:R'[a]'", "Whitespace: ", "String:r'---{a}---'"}},
    {"raw_string_with_quotes_inside", "r\"(a\")b)\"", {"String:r\"(a\")b)\""}},
    {"raw_string_unterminated",
     "r'-(a)' x",
     {"Ident:r", "String:'-(a)'", "Whitespace: ", "Ident:x"}},
    {"raw_string_wrong_shape", "r'abc'", {"Ident:r", "String:'abc'"}},
    {"raw_string_bracket_last", "r'(", {"Ident:r", "String:'("}},
    {"escaped_quote", "'a\\'b'", {"String:'a\\'b'"}},
    {"string_with_line_break", "\"a\nb\"", {"String:\"a\\nb\""}},
    {"unterminated_string", "'abc\ndef", {"String:'abc\\ndef"}},
    {"unterminated_backquote", "`abc", {"Ident:`abc"}},
    {"user_ops",
     "%in% % op % %%",
     {"UserOp:%in%", "Whitespace: ", "UserOp:% op %", "Whitespace: ", "UserOp:%%"}},
    {"unterminated_user_op",
     "a % b\nc",
     {"Ident:a", "Whitespace: ", "Error:% b", "Newline:\\n", "Ident:c"}},
    {"comment_crlf",
     "x # note\r\n",
     {"Ident:x", "Whitespace: ", "Comment:# note\\r", "Newline:\\n"}},
    {"comment_ends_at_lone_cr",
     "# a\rx # b\r",
     {"Comment:# a", "Newline:\\r", "Ident:x", "Whitespace: ", "Comment:# b", "Newline:\\r"}},
    {"roxygen_line_ends_at_lone_cr",
     "#' T\r#' @md\rx",
     {"RoxygenMarker:#'", "Whitespace: ", "RoxygenText:T", "Newline:\\r", "RoxygenMarker:#'",
      "Whitespace: ", "RoxygenAt:@", "RoxygenTagName:md", "Newline:\\r", "Ident:x"}},
    {"hash_only_comment", "###", {"Comment:###"}},
    {"line_breaks",
     "a\r\nb\rc\n",
     {"Ident:a", "Newline:\\r\\n", "Ident:b", "Newline:\\r", "Ident:c", "Newline:\\n"}},
    {"form_feed_is_whitespace", "a\f\tb", {"Ident:a", "Whitespace:\f\t", "Ident:b"}},
    {"vertical_tab_is_error", "a\vb", {"Ident:a", "Error:\v", "Ident:b"}},
    {"byte_order_mark", "\xEF\xBB\xBFx", {"Error:\xEF\xBB\xBF", "Ident:x"}},
    {"no_break_space",
     "a\xC2\xA0"
     "b",
     {"Ident:a", "Error:\xC2\xA0", "Ident:b"}},
    {"invalid_utf8_byte", "a\xFF", {"Ident:a", "Error:\xFF"}},
    {"roxygen_line_crlf",
     "#' Title\r\nx",
     {"RoxygenMarker:#'", "Whitespace: ", "RoxygenText:Title", "Newline:\\r\\n", "Ident:x"}},
    {"roxygen_tag_with_argument",
     "#' @param x The value",
     {"RoxygenMarker:#'", "Whitespace: ", "RoxygenAt:@", "RoxygenTagName:param",
      "Whitespace: ", "RoxygenTagArg:x", "Whitespace: ", "RoxygenText:The value"}},
    {"roxygen_backquoted_argument",
     "#' @param `a b` c",
     {"RoxygenMarker:#'", "Whitespace: ", "RoxygenAt:@", "RoxygenTagName:param",
      "Whitespace: ", "RoxygenTagArg:`a b`", "Whitespace: ", "RoxygenText:c"}},
    {"roxygen_two_spaces_no_tag",
     "#'  @param x",
     {"RoxygenMarker:#'", "Whitespace:  ", "RoxygenText:@param x"}},
    // After code on its line a `#'` line is a trailing comment; so is one
    // inside an expression, and a run of lines after such a comment among
    // call arguments. Where a statement or an argument starts it is roxygen.
    {"roxygen_after_code",
     "x <- 1 #' note",
     {"Ident:x", "Whitespace: ", "AssignLeft:<-", "Whitespace: ", "Int:1",
      "Whitespace: ", "Comment:#' note"}},
    {"roxygen_after_semicolon",
     "x; #' a",
     {"Ident:x", "Semicolon:;", "Whitespace: ", "RoxygenMarker:#'",
      "Whitespace: ", "RoxygenText:a"}},
    {"roxygen_after_operator",
     "x +\n#' a\n1",
     {"Ident:x", "Whitespace: ", "Plus:+", "Newline:\\n", "Comment:#' a", "Newline:\\n", "Int:1"}},
    {"roxygen_after_header",
     "if (a)\n#' a\nb",
     {"If:if", "Whitespace: ", "LParen:(", "Ident:a", "RParen:)", "Newline:\\n", "Comment:#' a",
      "Newline:\\n", "Ident:b"}},
    {"roxygen_after_call",
     "f(a)\n#' a",
     {"Ident:f", "LParen:(", "Ident:a", "RParen:)", "Newline:\\n", "RoxygenMarker:#'",
      "Whitespace: ", "RoxygenText:a"}},
    {"roxygen_in_grouping_parens",
     "(a\n#' a\n)",
     {"LParen:(", "Ident:a", "Newline:\\n", "Comment:#' a", "Newline:\\n", "RParen:)"}},
    // A name, then a line break: the `(` opens parentheses of the next
    // statement, not a call's arguments. Within a call's arguments it does.
    {"roxygen_in_parens_of_the_next_statement",
     "e\n(\n#' a\ne)",
     {"Ident:e", "Newline:\\n", "LParen:(", "Newline:\\n", "Comment:#' a", "Newline:\\n", "Ident:e",
      "RParen:)"}},
    {"roxygen_in_a_call_across_a_line_break",
     "g(e\n(\n#' a\nx))",
     {"Ident:g", "LParen:(", "Ident:e", "Newline:\\n", "LParen:(", "Newline:\\n",
      "RoxygenMarker:#'", "Whitespace: ", "RoxygenText:a", "Newline:\\n", "Ident:x", "RParen:)",
      "RParen:)"}},
    {"roxygen_where_an_argument_starts",
     "list(\n#' a\nx)",
     {"Ident:list", "LParen:(", "Newline:\\n", "RoxygenMarker:#'", "Whitespace: ", "RoxygenText:a",
      "Newline:\\n", "Ident:x", "RParen:)"}},
    {"roxygen_run_among_arguments",
     "f(a #' a\n#' b\n)",
     {"Ident:f", "LParen:(", "Ident:a", "Whitespace: ", "Comment:#' a", "Newline:\\n",
      "Comment:#' b", "Newline:\\n", "RParen:)"}},
    {"roxygen_in_block_after_statement",
     "{\nx\n#' a\ny\n}",
     {"LBrace:{", "Newline:\\n", "Ident:x", "Newline:\\n", "RoxygenMarker:#'",
      "Whitespace: ", "RoxygenText:a", "Newline:\\n", "Ident:y", "Newline:\\n", "RBrace:}"}},
    {"roxygen_many_hashes",
     "##' @export",
     {"RoxygenMarker:##'", "Whitespace: ", "RoxygenAt:@", "RoxygenTagName:export"}},
};

// Adds nothing to the fixture; it exists to bind the parameter type LexCase and to give TEST_P and
// the instantiation below a common name.
class LexTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTable, GivesTheExpectedTokens) {
  const LexCase &c = GetParam();
  // Compares the full lists, so a missing, extra or misplaced token fails as well as a wrong one.
  // The "empty" case expects no elements, which means that the lexer adds no token to mark the end
  // of the text.
  EXPECT_EQ(describe(c.text), c.tokens);
}

// The generator names each test after its row, which makes one case selectable by a filter;
// without it GoogleTest would number the rows, and the names would shift when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Lexer, LexTable, ::testing::ValuesIn(kCases),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// Walks the tokens with the end of the previous one in hand. Tiling means that the tokens, laid
// end to end, give back the input: no gap, no overlap and no byte left over.
TEST(Lexer, TokensTileTheInputWithExactViews) {
  // Mixes a CRLF line break, double brackets, a user operator, a raw string and a comment, then
  // ends with a byte order mark away from the start of the text and a quote that is never closed.
  // Malformed input has to be covered by tokens too.
  const std::string text = "f <- function(x, ...) {\r\n  x[[1]] %in% r\"(a)\" # c\n}\xEF\xBB\xBF'";
  const TokenList tokens = lex(text, false);
  std::uint64_t position = 0;
  for (const LexToken &token : tokens) {
    EXPECT_EQ(token.start, position);
    // A token of no length would satisfy the start check above without moving forward, so it is
    // ruled out separately.
    EXPECT_GT(token.end(), token.start);
    // The text is checked against the offsets independently, since a token could report the right
    // start and end and still show other bytes.
    EXPECT_EQ(token.text(), std::string_view(text).substr(token.start, token.end() - token.start));
    position = token.end();
  }
  // Catches a lexer that stops early: the loop alone would accept a list that covers only the
  // front of the text, or an empty one.
  EXPECT_EQ(position, text.size());
}

TEST(Lexer, TokensOfSixteenMebibytesAndMoreKeepTheirLength) {
  // Copies and slices of the list must carry long lengths along.
  const std::string long_string = "\"" + std::string(std::size_t{1} << 24, 'a') + "\"";
  // A long string is 16,777,216 letters and two quotes, 16,777,218 bytes, which is more than 24
  // bits can count. There are two of them so that a long token occurs both in the middle of the
  // list and near its end.
  const std::string text = "x <- " + long_string + "\ny <- " + long_string + "\n";
  const TokenList tokens = lex(text, false);
  // Six tokens per line: name, blank, arrow, blank, string, line break. The strings are therefore
  // at 4 and 10 and the last line break is at 11. The assertion stops the test before those
  // indexes are used on a shorter list.
  ASSERT_EQ(tokens.size(), 12U);
  // The cut falls right before the first long string, so the slice begins with a long token and
  // the join below has to put one at its seam.
  const TokenList copy(tokens.begin() + 4, tokens.end());
  TokenList joined(tokens.begin(), tokens.begin() + 4);
  joined.append(copy.begin(), copy.end());
  // The cast gives both list elements the type `const TokenList *`; with one pointer to const and
  // one to non-const, the element type of the braced list could not be deduced.
  for (const TokenList *list : {&tokens, static_cast<const TokenList *>(&joined)}) {
    EXPECT_EQ((*list)[4].kind, LexKind::String);
    EXPECT_EQ((*list)[4].text(), long_string);
    EXPECT_EQ((*list)[10].text(), long_string);
    // The start of the last token comes after both long strings: the text has 33,554,448 bytes, so
    // this line break starts at 33,554,447.
    EXPECT_EQ((*list)[11].start, text.size() - 1);
  }
  // Checked after `copy` served as the source of the append, which must leave it unchanged.
  EXPECT_EQ(copy[0].text(), long_string);
  // Equality is tested inside EXPECT_TRUE, so a failure reports only the expression and does not
  // try to print lists with megabytes of text.
  EXPECT_TRUE(joined == tokens);
}

// Takes one list through copy construction, move construction, reuse after a move, copy assignment
// and move assignment. The steps build on each other, so their order matters: `copy` must have
// been moved from before it is checked for being empty.
TEST(Lexer, CopiedAndMovedListsKeepTheirTokens) {
  const std::string text = "f(x) <- y # note\n";
  const TokenList lexed = lex(text, false);
  TokenList copy = lexed;
  EXPECT_TRUE(copy == lexed);
  TokenList moved = std::move(copy);
  EXPECT_TRUE(moved == lexed);
  // A list moved from is empty and takes tokens again.
  EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(copy.size(), 0U);
  // Starts again from the emptied list. The token is taken from `lexed`, which still holds all its
  // tokens because only `copy` was moved from.
  copy.push_back(lexed[0]);
  ASSERT_EQ(copy.size(), 1U);
  EXPECT_EQ(copy[0].text(), "f");
  // Assigns over a list that already holds one token; that token has to be replaced, not kept in
  // front of the copied ones.
  copy = lexed;
  EXPECT_TRUE(copy == lexed);
  // Assigns a temporary, so this goes through move assignment onto a list that is not empty. The
  // slice leaves out `f` and `(`, which makes `x` the first of the remaining tokens.
  moved = TokenList(lexed.begin() + 2, lexed.end());
  ASSERT_EQ(moved.size(), lexed.size() - 2);
  EXPECT_EQ(moved[0].text(), "x");
}

std::vector<std::string_view> texts_of(const TokenList &list) {
  // Returns views, not copies, so the string that was lexed must outlive the result. The tests
  // below keep it in a local variable until their end.
  std::vector<std::string_view> texts;
  for (const LexToken &token : list) {
    texts.push_back(token.text());
  }
  return texts;
}

TEST(Lexer, TokensThatDoNotTileKeepTheirLengths) {
  // A list's lengths come from the next token's start; a token that does
  // not end there (a gap, a token from further back) keeps its own, through
  // copies, joins and widening.
  const std::string text = "abc def ghi";
  // Makes a token from a start offset and an end offset that is not included: token(4, 7) is
  // "def". The kind is Ident for any range, even for one that a lexer would never cut out, because
  // only lengths matter here.
  auto token = [&text](std::uint32_t start, std::uint32_t end) {
    return LexToken::over(text, start, end, LexKind::Ident);
  };
  TokenList list;
  // After "abc" comes a gap of one byte, after "def" the offsets jump back from 7 to 1, and "b"
  // and "c" touch. If lengths were taken from the next start alone, "abc" would grow to four bytes
  // and "def" would have an end before its start.
  for (const LexToken &t : {token(0, 3), token(4, 7), token(1, 2), token(2, 3)}) {
    list.push_back(t);
  }
  const std::vector<std::string_view> expected = {"abc", "def", "b", "c"};
  EXPECT_EQ(texts_of(list), expected);
  EXPECT_EQ(texts_of(TokenList(list.begin(), list.end())), expected);
  // Splits the list where the offsets run backwards, so the append has to keep the length of "def"
  // although the first token appended starts at 1.
  TokenList joined(list.begin(), list.begin() + 2);
  joined.append(list.begin() + 2, list.end());
  EXPECT_EQ(texts_of(joined), expected);

  // Tiling slices joined across a gap.
  const TokenList lexed = lex(text, false); // abc, " ", def, " ", ghi
  // Joins [0, 3) to [8, 11). Both slices come from a list without gaps, and the gap arises only
  // here: "abc" must keep three bytes and not stretch to offset 8.
  TokenList skipping(lexed.begin(), lexed.begin() + 1);
  skipping.append(lexed.begin() + 4, lexed.end());
  // The parentheses around the vector are needed because the preprocessor would otherwise split
  // the macro's arguments at the comma inside the braces.
  EXPECT_EQ(texts_of(skipping), (std::vector<std::string_view>{"abc", "ghi"}));

  TokenList replacements;
  replacements.push_back(token(4, 5));
  replacements.push_back(token(5, 7));
  // As the result shows, this takes out one token at index 1 and puts the first two replacements
  // in its place. "def" becomes "d" and "ef", and the list grows from four tokens to five.
  const std::vector<TokenList::Splice> split_def = {{1, 1, 0, 2}};
  list.widen(split_def, replacements);
  // "ef" ends at 7 while its new neighbour "b" starts at 1, so the last replacement must keep its
  // own length as well.
  EXPECT_EQ(texts_of(list), (std::vector<std::string_view>{"abc", "d", "ef", "b", "c"}));

  // A replacement that is not a re-cut of its run's bytes.
  TokenList tiled = lex(text, false);
  TokenList other;
  other.push_back(token(8, 11));
  // Replaces "abc" at [0, 3) with "ghi" at [8, 11), while the token after it still starts at 3.
  // Neither length nor text of the new first token can be derived from that neighbour.
  const std::vector<TokenList::Splice> swap_first = {{0, 1, 0, 1}};
  tiled.widen(swap_first, other);
  EXPECT_EQ(texts_of(tiled), (std::vector<std::string_view>{"ghi", " ", "def", " ", "ghi"}));
}

TEST(Lexer, ManyUnterminatedRawStringsLexInLinearTime) {
  // Each `r"(` searches for its closing delimiter; the search must not scan
  // the rest of the file every time.
  std::string text;
  // Makes 600,000 bytes without a single `)`, so none of the 200,000 openings finds its end.
  // Scanning to the end of the text from each would take some 60 billion byte steps. No time is
  // asserted; a quadratic search shows as a test that hardly finishes.
  for (int i = 0; i < 200'000; ++i) {
    text += "r\"(";
  }
  const TokenList tokens = lex(text, false);
  ASSERT_FALSE(tokens.empty());
  // The text must still be covered to its last byte when no raw string in it closes.
  EXPECT_EQ(tokens.back().end(), text.size());
}

TEST(Lexer, KindsMapOntoTreeKinds) {
  // Several lexer kinds may share one tree kind: `\(x)` and `function(x)` both give FUNCTION_KW,
  // so code that has to tell them apart in the tree must look at the token's text.
  EXPECT_EQ(lexer_kind_to_syntax(LexKind::Backslash), cst::CstKind::FUNCTION_KW);
  EXPECT_EQ(lexer_kind_to_syntax(LexKind::Function), cst::CstKind::FUNCTION_KW);
  EXPECT_EQ(lexer_kind_to_syntax(LexKind::MdLinkDelim), cst::CstKind::ROXYGEN_MD_DELIM);
  EXPECT_EQ(lexer_kind_to_syntax(LexKind::MdEmphasisDelim), cst::CstKind::ROXYGEN_MD_DELIM);
  EXPECT_EQ(lexer_kind_to_syntax(LexKind::MdThematicBreakLine), cst::CstKind::ROXYGEN_TEXT);
  EXPECT_EQ(lexer_kind_to_syntax(LexKind::Error), cst::CstKind::ERROR);
  EXPECT_EQ(lexer_kind_to_syntax(LexKind::AssignEq), cst::CstKind::ASSIGN_EQ);
}

TEST(Lexer, IdentifierRestStopsAtOtherCharacters) {
  // The result is an offset into the text, not a length. From 0 the scan passes letters, a digit,
  // a dot and an underscore and stops at `+`, offset 5.
  EXPECT_EQ(scan_ident_rest("ab1._+", 0), 5U);
  // Starts at offset 1 and passes the two bytes of é and then `y`, which gives 4, the place of the
  // blank.
  EXPECT_EQ(scan_ident_rest("x\xC3\xA9y z", 1), 4U); // é continues
  EXPECT_EQ(scan_ident_rest("x\xC2\xA0", 1), 1U);    // a no-break space does not
  // Starting at the end of the text is allowed and returns the same offset, with nothing read.
  EXPECT_EQ(scan_ident_rest("x", 1), 1U);
}

// Names and blank runs of every length up to 40, ended by each kind of byte
// that ends them or by the end of the text, with and without text after:
// runs are measured many bytes at a time, so every length and every place
// of the end within such a stretch is tried, also where fewer bytes than a
// stretch are left.
TEST(Lexer, RunsOfNamesAndBlanksEndAtTheirFirstOtherByte) {
  // A piece of text put after a run. An expected token is the run plus `joined`, which is empty
  // when the piece ends the run at once.
  struct RunEnd {
    const char *text;
    const char *joined; // its first bytes that continue the run
  };
  const RunEnd name_ends[] = {{"", ""},
                              {" ", ""},
                              {"(", ""},
                              {"\n", ""},
                              {"-", ""},
                              {"`", ""},
                              {"@", ""},
                              {"[", ""},
                              {"{", ""},
                              {"/", ""},
                              {":", ""},
                              {"\x7F", ""},
                              {"\xFF", ""},
                              {"\xC2\xA0", ""}, // a no-break space
                              {"\xC3\xA9", "\xC3\xA9"},
                              {"\xC3\xA9+", "\xC3\xA9"}}; // é continues a name
  // None of these continues a run of blanks, so `joined` is empty throughout. The vertical tab and
  // \x1F are close in value to the accepted bytes, and the no-break space is a blank only to the
  // eye.
  const RunEnd blank_ends[] = {{"", ""},   {"y", ""},        {"\n", ""}, {"\r", ""},
                               {"\v", ""}, {"\xC2\xA0", ""}, {"#", ""},  {"\x1F", ""}};
  // The second tail puts 29 more bytes after the end of the run, so that a read of many bytes at a
  // time is tried with plenty of text left as well as with little or none.
  const std::string tails[] = {"", " <- f(x)\n" + std::string(20, 'z')};
  // Repeated in a cycle after a leading "a", these bytes mix both letter cases, digits, dot and
  // underscore. Names are therefore 2 to 41 bytes long, one more than `length`.
  const std::string name_bytes = "Zz_.09Aq";
  const std::string blank_bytes = " \t\f ";
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string name = "a";
    std::string blanks;
    for (std::size_t k = 0; k < length; ++k) {
      name += name_bytes[k % name_bytes.size()];
      blanks += blank_bytes[k % blank_bytes.size()];
    }
    // The empty end stands for the end of the text: it takes no tail.
    for (const std::string &tail : tails) {
      for (const RunEnd &end : name_ends) {
        // With a tail, the empty end would just repeat the " " row, because the tail begins with a
        // blank.
        if (*end.text == '\0' && !tail.empty()) {
          continue;
        }
        const std::string text = name + end.text + tail;
        const TokenList tokens = lex(text, false);
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[0].kind, LexKind::Ident) << text;
        EXPECT_EQ(tokens[0].text(), name + end.joined) << text;
      }
      for (const RunEnd &end : blank_ends) {
        // Here the skip is essential: the tail's leading blank would join the run, and the token
        // would be one byte longer than expected.
        if (*end.text == '\0' && !tail.empty()) {
          continue;
        }
        // The leading name makes the blanks the second token, which is why index 1 is checked and
        // at least two tokens are required.
        const std::string text = "x" + blanks + end.text + tail;
        const TokenList tokens = lex(text, false);
        ASSERT_GE(tokens.size(), 2U);
        EXPECT_EQ(tokens[1].kind, LexKind::Whitespace) << text;
        EXPECT_EQ(tokens[1].text(), blanks + end.joined) << text;
      }
    }
  }
}

TEST(Lexer, PushTokenEventsCoversTheRange) {
  cst::EventList events;
  // The range leaves out its end, so equal bounds add nothing.
  push_token_events(events, 3, 3);
  EXPECT_TRUE(events.empty());
  // Adds one event per token index, here for 2, 3 and 4. The upper bound 5 must not appear, which
  // the check of the last event confirms.
  push_token_events(events, 2, 5);
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0], cst::TreeEvent::token(2));
  EXPECT_EQ(events[2], cst::TreeEvent::token(4));
}

} // namespace
} // namespace orvex::parser::lexer
