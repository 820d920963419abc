// DESCRIPTION formatting end to end: golden files under
// tests/description/data/golden/ (each `.DESCRIPTION` beside its
// `.formatted` expectation, formatted at width 80), and tables of small cases
// for the checks before planning, the layouts of each field class, filling,
// comment placement, line endings and the error texts.
//
// `ORVEX_BLESS=1` rewrites the golden expectations; a missing one is written
// and the test fails, so that a new case is always reviewed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/description/format.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "tests/description/description_test_support.hpp"

namespace orvex::formatter::description {
namespace {

namespace fs = std::filesystem;

using testing::read_bytes;

// The formatted text, or "error: " and the error's display text.
std::string outcome(std::string_view text, const FormatOptions &options) {
  // Success and failure share one string, so a table row needs a single expected field and one
  // equality check covers both. An input that fails where text was expected then shows its error
  // message in the diff.
  const auto formatted = format_description(text, options);
  // Callers recognise a failure by this prefix alone. A case must therefore not format to text
  // whose first field is called `error`, or the canonical checks would be skipped for it.
  return formatted ? *formatted : "error: " + to_string(formatted.error());
}

// What holds for every successful output: it parses without diagnostics, it
// holds no blank line (a blank line would end the record), it holds at most
// one record, and formatting it again changes nothing.
void expect_canonical(const std::string &output, const FormatOptions &options) {
  const cst::ParseResult parsed = dcf::parser::parse(std::string_view(output));
  // The checks here are EXPECT, not ASSERT, so one broken property does not hide the others, and
  // each prints the whole output.
  EXPECT_TRUE(parsed.errors.empty()) << output;
  std::size_t n_records = 0;
  // Looking at the root's direct children is enough for this: records and blank lines are counted
  // at the top level, as `contents_of` does too.
  for (const cst::CstElement child : dcf::dcf_document(parsed).children()) {
    EXPECT_NE(dcf::dcf_kind(child), dcf::DcfKind::BLANK_LINE) << output;
    n_records += dcf::dcf_kind(child) == dcf::DcfKind::RECORD ? 1 : 0;
  }
  // Zero records is allowed because an input of blank or comment lines alone formats to text
  // without a field. `check_description` can demand exactly one since it is meant for files that
  // have fields.
  EXPECT_LE(n_records, 1U) << output;
  // The second pass must use the same options, because another width could break the lines
  // elsewhere. Going through `outcome` also catches output that the formatter itself refuses: the
  // error text then differs from `output`.
  EXPECT_EQ(outcome(output, options), output) << "formatting again changed the text";
}

// ---------------------------------------------------------------------------
// Golden files.

TEST(DescriptionGolden, FilesFormatToTheirExpectations) {
  // Only the presence of the variable counts, not its value, so `ORVEX_BLESS=0` also rewrites the
  // expectations.
  const bool bless = std::getenv("ORVEX_BLESS") != nullptr;
  // The directory lies under the source tree, so blessing changes the expectation files there and
  // not copies in a build folder.
  const fs::path dir = fs::path(ORVEX_SOURCE_DIR) / "tests/description/data/golden";
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(dir)) {
    // The `.formatted` files in the same directory are passed over here. The match is exact:
    // `a.DESCRIPTION` is taken, but a file named just `.DESCRIPTION` has no extension in
    // std::filesystem terms and is not.
    if (entry.path().extension() == ".DESCRIPTION") {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting makes failures come in the same order on
  // each run.
  std::sort(files.begin(), files.end());
  // Without this, an empty directory would let the loop below run zero times and the test pass
  // having compared nothing.
  ASSERT_FALSE(files.empty());
  const FormatOptions options;
  for (const fs::path &file : files) {
    SCOPED_TRACE(file.string());
    // An input that the formatter refuses is a valid golden case too: its `.formatted` file then
    // holds the "error: " text, to which the canonical checks do not apply.
    const std::string actual = outcome(read_bytes(file), options);
    if (!actual.starts_with("error: ")) {
      // This runs before the bless branch, so output that is not stable under a second pass fails
      // the test even while expectations are being rewritten.
      expect_canonical(actual, options);
    }
    fs::path expected_path = file;
    expected_path.replace_extension(".formatted");
    // Must be read before the write below, which creates the file; asked afterwards, a missing
    // expectation could no longer be told from an old one.
    const bool exists = fs::exists(expected_path);
    if (bless || !exists) {
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the loop goes on. Binary mode keeps line feeds as they are on Windows, matching
      // `read_bytes`.
      std::ofstream(expected_path, std::ios::binary) << actual;
      // A new expectation written under `ORVEX_BLESS` is not a failure. Without it the test fails
      // once; the next run finds the file and compares against it.
      if (!exists && !bless) {
        ADD_FAILURE() << "wrote the missing expectation " << expected_path.string();
      }
      // A comparison now would only set the output against itself.
      continue;
    }
    EXPECT_EQ(actual, read_bytes(expected_path));
  }
}

// ---------------------------------------------------------------------------
// Small cases.

// Legend: what the case shows, the input, the line width, the expected
// output (or "error: " and the error text).
struct FormatCase {
  const char *name;
  std::string input;
  // Counted in characters, not bytes, and inclusive: a line of exactly this many characters is not
  // broken.
  std::uint64_t line_width;
  // Compared as a whole, so rewording an error message in the formatter means changing the rows
  // that quote it.
  std::string expected;
};

void run_cases(std::span<const FormatCase> cases) {
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh options for each row keep one row's width from reaching the next. Everything but the
    // width stays at its default, which is why line endings have a test of their own.
    FormatOptions options;
    options.line_width = c.line_width;
    const std::string actual = outcome(c.input, options);
    EXPECT_EQ(actual, c.expected);
    // Decided by the actual result, not the expected one, so a row that formats when it should
    // have failed still has its output checked.
    if (!actual.starts_with("error: ")) {
      expect_canonical(actual, options);
    }
  }
}

// Several rows break two rules at once to fix which check answers first: a byte order mark and DCF
// diagnostics both come before the skip-file directive. Diagnostics are counted per bad line, so
// `no colon here` and `:x` give 2. For the encoding, `utf-8`, `ASCII` and an empty value pass,
// while `UTF8` does not; the message joins the value's lines with single spaces and leaves out a
// comment between them, giving `latin1 x`.
const FormatCase kCheckCases[] = {
    {"empty text", "", 80, ""},
    {"blank lines only", "\n   \n\t\n", 80, ""},
    {"comment lines only, blank lines between dropped", "# a\n\n# b  \n\n\n", 80, "# a\n# b  \n"},
    {"byte order mark wins over a skip-file directive",
     "\xEF\xBB\xBFPackage: a\n# orvex skip-file\n", 80,
     "error: left unformatted: the file starts with a byte order mark"},
    {"DCF diagnostics win over a skip-file directive", "# orvex skip-file\n  stray\nPackage: a\n",
     80, "error: input contains 1 DCF diagnostic(s); formatter only supports parseable input"},
    {"a line without a colon is a diagnostic", "Package: a\nno colon here\n:x\n", 80,
     "error: input contains 2 DCF diagnostic(s); formatter only supports parseable input"},
    {"a linter skip-file directive does not stop formatting",
     "Title: b\n# orvex-lint skip-file\nPackage: a\n", 80,
     "# orvex-lint skip-file\nPackage: a\nTitle: b\n"},
    {"an older linter spelling does not stop formatting",
     "Title: b\n# orvex-ignore-file\nPackage: a\n", 80,
     "# orvex-ignore-file\nPackage: a\nTitle: b\n"},
    {"other format directives have no effect", "Title: b\n# orvex-format off\nPackage: a\n", 80,
     "# orvex-format off\nPackage: a\nTitle: b\n"},
    {"two records", "Package: a\n\nPackage: b\n", 80,
     "error: left unformatted: the file holds 2 records, not one"},
    {"white space before a colon", "Package : foo\n", 80,
     "error: left unformatted: whitespace before the colon of field Package"},
    {"duplicate field", "Package: a\nTitle: t\nPackage: b\n", 80,
     "error: left unformatted: duplicate field Package"},
    {"names differing in case are two fields", "package: b\nPackage: a\n", 80,
     "Package: a\npackage: b\n"},
    {"latin1 encoding", "Package: a\nEncoding: latin1\n", 80,
     "error: left unformatted: declared encoding latin1 is not UTF-8"},
    {"UTF8 without the dash", "Encoding: UTF8\n", 80,
     "error: left unformatted: declared encoding UTF8 is not UTF-8"},
    {"encoding over two lines is collapsed in the message", "Encoding: ISO\n  8859-1\n", 80,
     "error: left unformatted: declared encoding ISO 8859-1 is not UTF-8"},
    {"encoding with a comment inside", "Encoding: latin1\n# note\n  x\n", 80,
     "error: left unformatted: declared encoding latin1 x is not UTF-8"},
    {"utf-8 in lower case", "Encoding: utf-8\n", 80, "Encoding: utf-8\n"},
    {"ASCII", "Encoding: ASCII\n", 80, "Encoding: ASCII\n"},
    {"empty encoding", "Encoding:\n", 80, "Encoding:\n"},
};

TEST(DescriptionFormat, ChecksBeforeLayout) { run_cases(kCheckCases); }

// `run_cases` does not fit here, since its canonical checks would reject the blank lines and the
// second record that a skipped file may keep. The third input also shows that the directive is
// honoured before records are counted: without it, two records are an error.
TEST(DescriptionFormat, SkipFileDirectiveKeepsTheTextByteForByte) {
  // The directive works between fields, after the record, before it and inside a field's value, in
  // both spellings and with text after a colon. Each input also has something formatting would
  // change, such as field order or extra spaces, so an ignored directive shows.
  const std::string_view inputs[] = {
      "Title: b\n# orvex-format skip-file\nPackage:   a\n\n",
      "Title: b\r\nPackage:  a\r\n# orvex skip-file: generated\r\n",
      "# orvex skip-file\n\nTitle: b\n\nPackage: a\n",
      "Imports: b,\n# orvex-format skip-file\n  a,\n",
  };
  for (const std::string_view input : inputs) {
    EXPECT_EQ(outcome(input, FormatOptions{}), input);
  }
}

// In the first row `Type` and `Version` lead although written last, the middle fields sort without
// case, and the collation fields close in a fixed order, with `windows` before `unix`. `B`
// precedes `b` because equal names fall back to byte order. In the last row the root comments
// attach to `Title`, the first field of the input, and so move below `Package` along with it.
const FormatCase kOrderCases[] = {
    {"canonical fields first, then the rest by name, collation last",
     "Collate.unix: u.R\nzeta: 1\nRoxygenNote: 7\nCollate: a.R\nEncoding: UTF-8\nAlpha: 2\n"
     "Collate.windows: w.R\nVersion: 1\nType: Package\n",
     80,
     "Type: Package\nVersion: 1\nAlpha: 2\nEncoding: UTF-8\nRoxygenNote: 7\nzeta: 1\n"
     "Collate:\n    'a.R'\nCollate.windows:\n    'w.R'\nCollate.unix:\n    'u.R'\n"},
    {"group-one names compare without case, then by bytes", "b: 1\nB: 2\na: 3\nA_: 4\n", 80,
     "a: 3\nA_: 4\nB: 2\nb: 1\n"},
    {"a lower-case imports is an ordinary field", "imports: b, a\nPackage: p\n", 80,
     "Package: p\nimports: b, a\n"},
    {"a comment between fields goes with the field after it",
     "Title: t\n# about the package\nPackage: p\n", 80,
     "# about the package\nPackage: p\nTitle: t\n"},
    {"a comment after the last field stays last", "Title: t\nPackage: p\n# the end\n", 80,
     "Package: p\nTitle: t\n# the end\n"},
    {"root comments before and after the record go before the first field written",
     "# before\nTitle: t\nPackage: p\n\n# after\n", 80,
     "Package: p\n# before\n# after\nTitle: t\n"},
};

TEST(DescriptionFormat, FieldOrderAndComments) { run_cases(kOrderCases); }

// Width example: at 30, `Title: A very long title that` takes 29 characters, and ` needs` would
// make 35, so the text breaks there. At 12, `Title: ` plus three accented letters is 10 characters
// but 13 bytes; it stays on one line only because characters are counted. The long URL has 39
// characters and exceeds 30 even on its own line, where it is left whole, and the next words start
// a new line.
const FormatCase kLayoutCases[] = {
    // Comma lists.
    {"Depends keeps its written order", "Depends: utils, r, methods\n", 80,
     "Depends:\n    utils,\n    r,\n    methods\n"},
    {"LinkingTo keeps its written order", "LinkingTo: Rcpp, BH, cpp11\n", 80,
     "LinkingTo:\n    Rcpp,\n    BH,\n    cpp11\n"},
    {"other lists sort without case, ties by bytes", "Imports: B, a, A\n", 80,
     "Imports:\n    A,\n    a,\n    B\n"},
    {"a bare name sorts before the same name with a constraint",
     "Suggests: dplyr (>= 1.0), dplyr\n", 80, "Suggests:\n    dplyr,\n    dplyr (>= 1.0)\n"},
    {"a constraint gets one space after its operator", "Depends: pkg (>=1.0)\n", 80,
     "Depends:\n    pkg (>= 1.0)\n"},
    {"two constraints", "Imports: pkg (>=1.0,<2)\n", 80, "Imports:\n    pkg (>= 1.0, < 2)\n"},
    {"an unrecognised constraint keeps its text, white space collapsed",
     "Imports: pkg (  1.0    beta )\n", 80, "Imports:\n    pkg (1.0 beta)\n"},
    {"one entry still takes two lines", "Imports: rlang\n", 80, "Imports:\n    rlang\n"},
    {"an empty list", "Imports:   \n", 80, "Imports:\n"},
    {"a trailing comma keeps the lines", "Imports: a, b,\n", 80, "Imports: a, b,\n"},
    {"an empty entry keeps the lines", "Suggests: a,, b\n", 80, "Suggests: a,, b\n"},
    {"text after the parentheses keeps the lines", "Imports: a (>= 1) x, b\n", 80,
     "Imports: a (>= 1) x, b\n"},
    {"an unclosed parenthesis keeps the lines", "Imports: a (>= 1\n", 80, "Imports: a (>= 1\n"},
    {"nothing but commas keeps the lines", "Imports: ,\n", 80, "Imports: ,\n"},
    {"a name broken over two lines keeps the lines", "Imports: b, a\n  c\n", 80,
     "Imports: b, a\n    c\n"},
    // Collation lists.
    {"file names keep their order", "Collate: 'b.R' 'a.R' c.R\n", 80,
     "Collate:\n    'b.R'\n    'a.R'\n    'c.R'\n"},
    {"double quotes, white space inside a name", "Collate: \"a b.R\"   z.R\n", 80,
     "Collate:\n    'a b.R'\n    'z.R'\n"},
    {"a single quote inside a name keeps the lines", "Collate: \"it's.R\" a.R\n", 80,
     "Collate: \"it's.R\" a.R\n"},
    {"an unclosed quote keeps the lines", "Collate: 'a.R\n", 80, "Collate: 'a.R\n"},
    {"a quoted name over two lines keeps the lines", "Collate: 'a\n  b.R'\n", 80,
     "Collate: 'a\n    b.R'\n"},
    {"an empty collation list", "Collate:\n", 80, "Collate:\n"},
    // Text fields.
    {"a description over several lines becomes one text",
     "Description: First part.\n    .\n    Second   part.\n", 80,
     "Description: First part. . Second part.\n"},
    {"filling at width 30", "Title: A very long title that needs wrapping\n", 30,
     "Title: A very long title that\n    needs wrapping\n"},
    {"a first word too long for the name's line", "URL: https://example.org/a/path/that/is/long\n",
     30, "URL:\n    https://example.org/a/path/that/is/long\n"},
    {"a first word too long, then words that fit",
     "URL: https://example.org/a/path/that/is/long b c\n", 30,
     "URL:\n    https://example.org/a/path/that/is/long\n    b c\n"},
    {"an empty text field", "Title:\n", 80, "Title:\n"},
    {"widths count characters, not bytes", "Title: \xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\n", 12,
     "Title: \xC3\xA9\xC3\xA9\xC3\xA9\n    \xC3\xA9\xC3\xA9\n"},
    {"ASCII filling at the same width", "Title: eee ee\n", 12, "Title: eee\n    ee\n"},
    {"a word exactly at the width stays", "Title: abcdefgh\n", 15, "Title: abcdefgh\n"},
    // Kept lines.
    {"a custom field keeps one line per value line", "Config/Needs/website: a,\n\tb,\n        c\n",
     80, "Config/Needs/website: a,\n    b,\n    c\n"},
    {"a custom field whose own line ends at the colon", "Config/Needs/website:\n  pkgdown\n", 80,
     "Config/Needs/website:\n    pkgdown\n"},
    {"a field with nothing after the colon at the end of the text", "Package: p\nX:", 80,
     "Package: p\nX:\n"},
    {"a field with a comment between its value lines is kept as written",
     "Imports: b,\n# why a\n\ta\nPackage: p\n", 80, "Package: p\nImports: b,\n# why a\n\ta\n"},
};

// A list that cannot be split cleanly is not an error: its lines are kept, with continuation lines
// set to four spaces. A comment between value lines is stricter still: the field then keeps even
// its tab indentation and its unsorted entries, so that the comment stays beside the line it
// explains.
TEST(DescriptionFormat, FieldLayouts) { run_cases(kLayoutCases); }

TEST(DescriptionFormat, LineEndings) {
  // Legend: the input, the chosen line ending, the expected output.
  const struct {
    std::string input;
    // With one ending of each sort, `Auto` follows the first line, and text without a line break
    // gets a line feed. The `Native` rows start from the ending the platform does not use, so they
    // pass only if a conversion happens.
    LineEnding ending;
    // The two rows with a comment inside `Imports` show that a field kept as written still has its
    // line endings converted, the comment line included.
    std::string expected;
  } cases[] = {
      {"Title: t\r\nPackage: p\n", LineEnding::Auto, "Package: p\r\nTitle: t\r\n"},
      {"Title: t\nPackage: p\r\n", LineEnding::Auto, "Package: p\nTitle: t\n"},
      {"Package: p", LineEnding::Auto, "Package: p\n"},
      {"Package: p\r\n", LineEnding::Lf, "Package: p\n"},
      {"Package: p\n", LineEnding::Crlf, "Package: p\r\n"},
      {"Imports: a,\r\n# c\r\n  b\r\n", LineEnding::Lf, "Imports: a,\n# c\n  b\n"},
      {"Imports: a,\r\n# c\r\n  b\r\n", LineEnding::Auto, "Imports: a,\r\n# c\r\n  b\r\n"},
#ifdef _WIN32
      {"Package: p\n", LineEnding::Native, "Package: p\r\n"},
#else
      {"Package: p\r\n", LineEnding::Native, "Package: p\n"},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    // `run_cases` sets only the width, so this loop fills in the options itself.
    FormatOptions options;
    options.line_ending = c.ending;
    EXPECT_EQ(outcome(c.input, options), c.expected);
  }
}

TEST(DescriptionFormat, HelpersSplitAndRenderLines) {
  // Splitting gives one piece more than there are separators: an empty text yields one empty
  // piece, and a trailing comma yields an empty last one. That last piece is how an empty entry
  // can be told from a list that simply ends.
  EXPECT_EQ(split_to_strings("", ','), std::vector<std::string>{""});
  // The extra parentheses are needed: the preprocessor does not group by braces, so the commas in
  // the list would otherwise split it into further macro arguments.
  EXPECT_EQ(split_to_strings("a,b,", ','), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(render_field_lines("X", {}), std::vector<std::string>{"X:"});
  // The first string goes behind the colon and the rest below it, indented by four. An empty first
  // string thus puts the whole value under the name, without a trailing space after the colon.
  EXPECT_EQ(render_field_lines("X", {"", "a"}), (std::vector<std::string>{"X:", "    a"}));
  EXPECT_EQ(render_field_lines("X", {"a", "b"}), (std::vector<std::string>{"X: a", "    b"}));
}

// ---------------------------------------------------------------------------
// R-valued fields, run through the R formatter at the width left after the
// four-space indent.

const FormatCase kRValueCases[] = {
    {"R code that does not parse keeps its lines, re-indented",
     "Authors@R: c(person(\"A\",\n        role = \"aut\"\n", 80,
     "Authors@R: c(person(\"A\",\n    role = \"aut\"\n"},
    {"an empty R value", "Roxygen:\n", 80, "Roxygen:\n"},
    {"a one-line value stays behind the name", "Roxygen: list(markdown=TRUE)\n", 80,
     "Roxygen: list(markdown = TRUE)\n"},
    {"a one-line value too wide for the name's line moves below it",
     "Roxygen: list(markdown = TRUE)\n", 27, "Roxygen:\n    list(markdown = TRUE)\n"},
    {"a call over several lines goes below the name",
     "Authors@R: c(person(\"Ann\", \"Author\", role = c(\"aut\", \"cre\")), person(\"Bo\", "
     "\"Helper\", role = \"ctb\"))\n",
     80,
     "Authors@R:\n    c(\n      person(\"Ann\", \"Author\", role = c(\"aut\", \"cre\")),\n"
     "      person(\"Bo\", \"Helper\", role = \"ctb\")\n    )\n"},
};

// Worked widths for the row at 27: `list(markdown = TRUE)` has 21 characters, so behind `Roxygen:
// ` it would reach 30, while below the name it ends at 25 and fits. The long `Authors@R` value is
// broken by the R formatter with its own two-space steps, and the field's four spaces are added in
// front, which puts `person(` at column 6. R code that does not parse is no error; only its
// indentation changes.
TEST(DescriptionFormat, RValuedFields) { run_cases(kRValueCases); }

} // namespace
} // namespace orvex::formatter::description
