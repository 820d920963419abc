// DESCRIPTION fields and dependency lists: field lookup, names, values and
// their spans, the joined value text, dependency entries with their version
// constraints, and every DESCRIPTION of the installed R packages compared
// with what R itself reads from them.
#include <gtest/gtest.h>

#include "tests/support/required_tool.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stdio.h>
#include <unistd.h>

#include "orvex-base/file_io.hpp"
#include "orvex-parser/dcf/deps.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::dcf {
namespace {

using cst::TextSpan;
using deps::Dependency;
using deps::VersionOp;

// A span that starts past the end of the text makes `substr` throw `std::out_of_range`, while one
// that only ends past it is cut short. The result is a view into `text`, so the caller has to keep
// that string alive.
std::string_view slice(std::string_view text, TextSpan span) {
  return text.substr(span.start, span.length());
}

// A parse that outlives the views taken from it.
struct Parsed {
  // Declared before `result` because members are initialized in declaration order and the
  // constructor parses this string. Swapping the two would hand the parser a string that does not
  // exist yet.
  std::string text;
  cst::ParseResult result;
  explicit Parsed(std::string source)
      : text(std::move(source)), result(parser::parse(std::string_view(text))) {}
  // Looks through the whole document, not one record, and returns none when no field has the name.
  // Callers that dereference the result at once rely on the field being in their text.
  [[nodiscard]] std::optional<DcfField> field(std::string_view name) const {
    return find_dcf_field(dcf_document(result), name);
  }
};

TEST(DescriptionFields, FindsTheLastFieldOfAName) {
  // The empty line splits the text into two records. "Package" stands in both and the later one
  // wins. "Title" stands in the first alone and is still found, so the lookup does not stop at the
  // last record.
  const Parsed parsed("Package: a\nTitle: T\n\nPackage: b\ntitle: t\n: nameless\n");
  ASSERT_TRUE(parsed.field("Package"));
  EXPECT_EQ(parsed.field("Package")->value(), "b"); // in the second record
  EXPECT_EQ(parsed.field("Title")->value(), "T");
  EXPECT_EQ(parsed.field("title")->value(), "t"); // case counts
  // The empty string is a name like any other here: it matches the field whose line starts with
  // its colon.
  EXPECT_EQ(parsed.field("")->value(), "nameless");
  EXPECT_FALSE(parsed.field("Version"));
  // A mere prefix of a name is no match.
  EXPECT_FALSE(parsed.field("Packag"));
}

// Legend: the text of one field, then what its accessors give. Spans are
// byte offsets in the text.
struct FieldCase {
  const char *name;
  std::string text;
  std::string_view field_name;
  TextSpan name_range;
  // The texts of the value lines joined by line feeds, without indentation, trailing white space
  // or comment lines. When nothing follows the colon on its own line, that first line adds no
  // leading line feed: "Imports:\n  rlang,\n  tibble\n" gives "rlang,\ntibble".
  std::string value;
  // Runs from just after the colon to the end of the last value line, with white space and line
  // end inside. In "Title: Model Fitting\n" the colon is byte 5 and the line feed byte 20, hence
  // {6, 21}. A comment between value lines lies inside the span, one after the last value line
  // does not: "A: b\n# c\n  d\n# e\n" ends at 13, before "# e". With no value line the span is
  // empty after the colon.
  TextSpan value_range;
};

const FieldCase kFieldCases[] = {
    {"one line", "Title: Model Fitting\n", "Title", {0, 5}, "Model Fitting", {6, 21}},
    {"value on the lines below the colon",
     "Imports:\n  rlang,\n  tibble\n",
     "Imports",
     {0, 7},
     "rlang,\ntibble",
     {8, 27}},
    {"comment lines are passed over", "A: b\n# c\n  d\n# e\n", "A", {0, 1}, "b\nd", {2, 13}},
    {"no value line", "A:", "A", {0, 1}, "", {2, 2}},
    {"only white space and a line end", "A:  \n", "A", {0, 1}, "", {2, 5}},
    {"no name", ": x", "", {0, 0}, "x", {1, 3}},
    {"white space before the colon", "A \t: b", "A", {0, 1}, "b", {4, 6}},
};

TEST(DescriptionFields, ReadNameValueAndSpans) {
  for (const FieldCase &c : kFieldCases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed(c.text);
    // Taking `begin()` unchecked needs a first record with a first field, so a new case must hold
    // at least one field line. The views stay usable through the loop body because `parsed` lives
    // that long.
    const auto record = *dcf_records(dcf_document(parsed.result)).begin();
    const DcfField field = *record.fields().begin();
    EXPECT_EQ(field.name(), c.field_name);
    EXPECT_EQ(field.name_range(), c.name_range);
    EXPECT_EQ(field.value(), c.value);
    EXPECT_EQ(field.value_range(), c.value_range);
  }
}

TEST(DescriptionFields, ValueLineWithoutTextHasAnEmptySpanAtItsStart) {
  // The first value line is bytes 2 to 6 and holds white space and a line feed. With no text to
  // point at, its span collapses to {2, 2}, where the line starts, not where the white space ends.
  // The second line starts at byte 6, so "b" after two spaces is {8, 9}, and the two trailing
  // spaces stay out.
  const Parsed parsed("A:   \n  b  \n");
  const DcfField field = *parsed.field("A");
  std::vector<DcfValueLine> lines(field.value_lines().begin(), field.value_lines().end());
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].text(), "");
  EXPECT_EQ(lines[0].text_range(), (TextSpan{2, 2}));
  EXPECT_EQ(lines[1].text(), "b");
  EXPECT_EQ(lines[1].text_range(), (TextSpan{8, 9}));
}

TEST(DescriptionFields, ViewsCastOnlyTheirOwnKind) {
  const Parsed parsed("A: b\n");
  // The first child of the root is the RECORD node, so one cast fits and the other two must give a
  // null view. The null node further down checks that a cast and a lookup accept it and report
  // nothing found.
  const cst::CstNode record = dcf_document(parsed.result).first_child_node();
  EXPECT_TRUE(DcfRecord::cast(record));
  EXPECT_FALSE(DcfField::cast(record));
  EXPECT_FALSE(DcfValueLine::cast(record));
  EXPECT_FALSE(DcfField::cast(cst::CstNode()));
  EXPECT_FALSE(find_dcf_field(cst::CstNode(), "A"));
}

TEST(DescriptionDeps, KnowsTheDependencyFields) {
  for (const std::string_view name : {"Depends", "Imports", "LinkingTo", "Suggests", "Enhances"}) {
    EXPECT_TRUE(deps::is_dependency_field(name)) << name;
  }
  // Near misses: wrong case, a missing last letter, two other field names and the empty string.
  // The match has to be exact.
  for (const std::string_view name : {"imports", "Import", "Package", "Remotes", ""}) {
    EXPECT_FALSE(deps::is_dependency_field(name)) << name;
  }
}

TEST(DescriptionDeps, SplitsAtTopLevelCommas) {
  // Pieces are half-open byte ranges with `base` added to both ends, so "x,y" at base 10 gives
  // {10, 11} and {12, 13}. They are not trimmed: the second piece of "a, b" is {2, 4}, space
  // included. The text after the last comma is a piece even when empty, so "a," gives {2, 2} as
  // well and the empty text gives one empty piece.
  const struct {
    std::string_view text;
    std::uint32_t base;
    std::vector<ByteRange> pieces;
  } cases[] = {
      {"", 0, {{0, 0}}},
      {"a,", 0, {{0, 1}, {2, 2}}},
      {"a, b", 0, {{0, 1}, {2, 4}}},
      {"x (>= 1, < 2), y", 0, {{0, 13}, {14, 16}}},
      {"a), b", 0, {{0, 2}, {3, 5}}}, // a stray ")" does not go below the top
      {"((a,b),c),d", 0, {{0, 9}, {10, 11}}},
      {"x,y", 10, {{10, 11}, {12, 13}}},
  };
  for (const auto &c : cases) {
    deps::CommaPieces pieces = deps::split_top_level_commas(c.text, c.base);
    std::vector<ByteRange> found;
    // An empty piece is still an engaged optional, so the loop goes on past it and ends when
    // `next` returns none.
    while (auto piece = pieces.next()) {
      found.push_back(*piece);
    }
    EXPECT_EQ(found, c.pieces) << c.text;
  }
}

// The source text under each span of an entry, so that cases read as text.
struct EntryTexts {
  std::string name;
  // Can differ from `name` when a name runs over a line break: `name` comes from the joined value,
  // this from the file with its indentation.
  std::string name_source;
  std::string range_source;
  // None and empty mean different things: "dplyr" has no parentheses and gives none, "d ()" has
  // them with nothing inside and gives the empty string.
  std::optional<std::string> constraint_text;
  std::optional<std::string> constraint_source;
  std::vector<std::string> constraints; // op and version as "op|version|source"

  friend bool operator==(const EntryTexts &, const EntryTexts &) = default;
  // Lets a failed EXPECT_EQ show entries as text. It dereferences `constraint_source` on the
  // strength of `constraint_text` alone, so the two must be set together, as `texts_of` does.
  friend std::ostream &operator<<(std::ostream &out, const EntryTexts &e) {
    out << "{" << e.name << " @'" << e.name_source << "' range '" << e.range_source << "'";
    if (e.constraint_text) {
      out << " (" << *e.constraint_text << ") @'" << *e.constraint_source << "'";
    }
    for (const std::string &c : e.constraints) {
      out << " [" << c << "]";
    }
    return out << "}";
  }
};

// `source` has to be the complete text that was parsed, since the ranges of an entry count from
// its start and not from the start of the value. In "Depends: R (>= 4.1)" the name is bytes 9 to
// 10, the entry 9 to 19 and the constraint 12 to 18, which excludes both parentheses.
EntryTexts texts_of(std::string_view source, const Dependency &entry) {
  EntryTexts texts{entry.name.str(),
                   std::string(slice(source, entry.name_range)),
                   std::string(slice(source, entry.range)),
                   std::nullopt,
                   std::nullopt,
                   {}};
  if (entry.constraint_text) {
    texts.constraint_text = entry.constraint_text->str();
    texts.constraint_source = std::string(slice(source, *entry.constraint_range));
  }
  for (const deps::VersionConstraint &constraint : entry.constraints) {
    // One string per constraint keeps the case table short: "R (>= 4.1)" becomes ">=|4.1|>= 4.1",
    // the last part being the source with its inner space.
    texts.constraints.push_back(std::string(deps::version_op_text(constraint.op)) + "|" +
                                constraint.version.str() + "|" +
                                std::string(slice(source, constraint.range)));
  }
  return texts;
}

// Legend: the text of one field and its entries as source texts.
struct DepsCase {
  const char *name;
  std::string text;
  std::vector<EntryTexts> entries;
};

// A constraint needs one of the six operators and a version, so "(1.0.0)", "(>=)" and "(=1)" keep
// their text but yield none. Without a closing parenthesis the comma in "x (>= 1.0 , y" is nested:
// the entry takes the rest of the value, and "y", having no operator, adds no constraint. Pieces
// without a name, such as "(>= 1)", are dropped. Literals are broken after \xA0 because a hex
// escape would swallow the digit that follows.
const DepsCase kDepsCases[] = {
    {"names without constraints",
     "Suggests: dplyr, testthat",
     {{"dplyr", "dplyr", "dplyr", {}, {}, {}}, {"testthat", "testthat", "testthat", {}, {}, {}}}},
    {"a version without an operator",
     "Imports: dplyr (1.0.0)",
     {{"dplyr", "dplyr", "dplyr (1.0.0)", "1.0.0", "1.0.0", {}}}},
    {"one constraint",
     "Depends: R (>= 4.1)",
     {{"R", "R", "R (>= 4.1)", ">= 4.1", ">= 4.1", {">=|4.1|>= 4.1"}}}},
    {"every operator",
     "Imports: a(>=1), b (> 2), c (<=3), d (< 4), e (== 5), f (!= 6)",
     {{"a", "a", "a(>=1)", ">=1", ">=1", {">=|1|>=1"}},
      {"b", "b", "b (> 2)", "> 2", "> 2", {">|2|> 2"}},
      {"c", "c", "c (<=3)", "<=3", "<=3", {"<=|3|<=3"}},
      {"d", "d", "d (< 4)", "< 4", "< 4", {"<|4|< 4"}},
      {"e", "e", "e (== 5)", "== 5", "== 5", {"==|5|== 5"}},
      {"f", "f", "f (!= 6)", "!= 6", "!= 6", {"!=|6|!= 6"}}}},
    {"an operator without a version, or one character",
     "Imports: a (>=), b (>), c (=1), d ()",
     {{"a", "a", "a (>=)", ">=", ">=", {}},
      {"b", "b", "b (>)", ">", ">", {}},
      {"c", "c", "c (=1)", "=1", "=1", {}},
      {"d", "d", "d ()", "", "", {}}}},
    {"a lower and an upper bound",
     "Imports: x (>= 1.0, < 2.0)",
     {{"x",
       "x",
       "x (>= 1.0, < 2.0)",
       ">= 1.0, < 2.0",
       ">= 1.0, < 2.0",
       {">=|1.0|>= 1.0", "<|2.0|< 2.0"}}}},
    {"a missing closing parenthesis",
     "Imports: x (>= 1.0 , y",
     {{"x", "x", "x (>= 1.0 , y", ">= 1.0 , y", ">= 1.0 , y", {">=|1.0|>= 1.0"}}}},
    {"text after the closing parenthesis",
     "Imports: a (== 1) junk",
     {{"a", "a", "a (== 1) junk", "== 1", "== 1", {"==|1|== 1"}}}},
    {"trailing and doubled commas, and a bare parenthesis",
     "Imports: a,, (>= 1), b,",
     {{"a", "a", "a", {}, {}, {}}, {"b", "b", "b", {}, {}, {}}}},
    {"Unicode white space is trimmed",
     "Imports:\xC2\xA0rlang\xE3\x80\x80(>=\xC2\xA0"
     "1)",
     {{"rlang",
       "rlang",
       "rlang\xE3\x80\x80(>=\xC2\xA0"
       "1)",
       ">=\xC2\xA0"
       "1",
       ">=\xC2\xA0"
       "1",
       {">=|1|>=\xC2\xA0"
        "1"}}}},
    {"an empty value", "Imports:\n", {}},
};

TEST(DescriptionDeps, ParsesEntriesAndConstraints) {
  for (const DepsCase &c : kDepsCases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed(c.text);
    const DcfRecord record = *dcf_records(dcf_document(parsed.result)).begin();
    const DcfField field = *record.fields().begin();
    std::vector<EntryTexts> found;
    // The entries are compared in order and by count, so a dropped or extra entry fails as well as
    // a wrong one.
    for (const Dependency &entry : deps::dependencies(field)) {
      found.push_back(texts_of(parsed.text, entry));
    }
    EXPECT_EQ(found, c.entries);
  }
}

TEST(DescriptionDeps, EntriesOverSeveralLinesMapToTheSource) {
  const Parsed parsed("Imports: rlang\n    (>= 1.0),\n  cli, a\n  b,\n# note\n  Rcpp (>=\n"
                      "    1.0.5)\n");
  // The joined value is "rlang\n(>= 1.0),\ncli, a\nb,\nRcpp (>=\n1.0.5)". Its three top-level
  // commas make four pieces, and trimming takes the line feed off the front of "\ncli" and
  // "\nRcpp".
  const auto entries = deps::dependencies(*parsed.field("Imports"));
  ASSERT_EQ(entries.size(), 4U);
  // The entry's span runs from its first byte on one line to its last on the
  // next, with the line end and indentation inside.
  EXPECT_EQ(slice(parsed.text, entries[0].range), "rlang\n    (>= 1.0)");
  EXPECT_EQ(slice(parsed.text, entries[0].name_range), "rlang");
  EXPECT_EQ(entries[0].constraints.at(0).version.view(), "1.0");
  EXPECT_EQ(entries[1].name.view(), "cli");
  // Without a comma between them two lines make one name, line feed inside.
  EXPECT_EQ(entries[2].name.view(), "a\nb");
  EXPECT_EQ(slice(parsed.text, entries[2].name_range), "a\n  b");
  // A constraint over a line break keeps the joining line feed in its text;
  // the version is trimmed; the comment line leaves no trace.
  EXPECT_EQ(entries[3].name.view(), "Rcpp");
  EXPECT_EQ(entries[3].constraint_text->view(), ">=\n1.0.5");
  EXPECT_EQ(slice(parsed.text, *entries[3].constraint_range), ">=\n    1.0.5");
  ASSERT_EQ(entries[3].constraints.size(), 1U);
  EXPECT_EQ(entries[3].constraints[0].op, VersionOp::GreaterOrEqual);
  EXPECT_EQ(entries[3].constraints[0].version.view(), "1.0.5");
}

TEST(DescriptionDeps, JoinedValueMapsOffsetsBackToTheSource) {
  // "A: ab\n  cd" joins to "ab\ncd": "ab" starts at byte 3, "cd" at byte 8.
  const Parsed parsed("A: ab\n  cd");
  // In the joined text the line feed is byte 2. Offset 2 therefore maps in two ways: as an end it
  // closes "ab" at source byte 5, as a start it moves on to "cd" at byte 8. For {2, 2} the end
  // would fall before the start, so it is raised to 8. Offsets past the end land on the source
  // end, 10.
  const deps::JoinedValue value(*parsed.field("A"));
  EXPECT_EQ(value.text(), "ab\ncd");
  const struct {
    ByteRange joined;
    TextSpan source;
  } cases[] = {
      {{0, 2}, {3, 5}},   // the first line's text
      {{1, 4}, {4, 9}},   // across the joining line feed
      {{2, 3}, {8, 8}},   // the line feed alone: start moves on, end never before it
      {{2, 2}, {8, 8}},   // empty, on the line feed
      {{0, 5}, {3, 10}},  // everything
      {{5, 9}, {10, 10}}, // past the end
  };
  for (const auto &c : cases) {
    EXPECT_EQ(value.map_span(c.joined), c.source) << c.joined.start << ".." << c.joined.end;
  }
}

// ---------------------------------------------------------------------------
// The DESCRIPTION files of the installed R packages.

std::optional<std::filesystem::path> find_rscript() {
  // `getenv` returns null when the variable is unset, and a stream must not be built from that.
  const char *path = std::getenv("PATH");
  if (path == nullptr) {
    return std::nullopt;
  }
  std::stringstream dirs(path);
  std::string dir;
  // Folders are tried in order and the first hit wins, as in a shell. An empty entry between two
  // colons stands for the current folder, hence the "." below.
  while (std::getline(dirs, dir, ':')) {
    const std::filesystem::path candidate =
        std::filesystem::path(dir.empty() ? "." : dir) / "Rscript";
    // The overload with an error code returns false for a folder that is missing or can't be read,
    // where the other one could throw and end the search.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(candidate, ignored)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Prints the library folders, then for every installed package its
// DESCRIPTION path, its dependency fields as `read.dcf` gives them (line
// feeds escaped) and the entries R's own string functions find in them.
constexpr std::string_view kRScript = R"R(
fields <- c("Depends", "Imports", "LinkingTo", "Suggests", "Enhances")
esc <- function(x) gsub("\n", "\\n", x, fixed = TRUE)
for (lib in .libPaths()) cat("LIB\t", lib, "\n", sep = "")
for (lib in .libPaths()) for (pkg in list.files(lib)) {
  f <- file.path(lib, pkg, "DESCRIPTION")
  if (!file.exists(f)) next
  d <- read.dcf(f)
  cat("FILE\t", f, "\n", sep = "")
  for (fld in intersect(fields, colnames(d))) {
    v <- d[1, fld]
    cat("FIELD\t", fld, "\t", esc(v), "\n", sep = "")
    for (e in strsplit(v, ",", fixed = TRUE)[[1]]) {
      name <- trimws(sub("(", "\001", e, fixed = TRUE))
      name <- trimws(sub("\001.*$", "", name))
      if (!nzchar(name)) next
      m <- regmatches(e, regexec("\\(\\s*(>=|<=|==|!=|>|<)\\s*([^)]*[^)[:space:]])\\s*\\)", e))[[1]]
      op <- if (length(m)) m[2] else ""
      version <- if (length(m)) m[3] else ""
      cat("ENTRY\t", esc(name), "\t", op, "\t", version, "\n", sep = "")
    }
  }
}
)R";

// One dependency field as the R script reports it: a FIELD line fills `name` and `value`, and the
// ENTRY lines after it fill `entries`. A package without a constraint is stored with both parts
// empty, as "dplyr||".
struct RField {
  std::string name;
  std::string value;
  std::vector<std::string> entries; // "name|op|version"
};

// Undoes `esc` of the script, which keeps each report on one line. A backslash before anything but
// "n", or at the very end, is copied as it is.
std::string unescape_line_feeds(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string &line) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, '\t')) {
    parts.push_back(part);
  }
  // `getline` does not report an empty part after the last tab. An entry without constraint comes
  // as "ENTRY\tdplyr\t\t" and would give three parts, but the reader below expects four.
  if (!line.empty() && line.back() == '\t') {
    parts.emplace_back();
  }
  return parts;
}

TEST(DescriptionInstalled, EveryInstalledDescriptionParsesLikeR) {
  const auto rscript = find_rscript();
  if (!rscript) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on PATH");
  }
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's script.
  const std::filesystem::path script_path =
      std::filesystem::temp_directory_path() /
      ("orvex_dcf_installed_" + std::to_string(::getpid()) + ".R");
  ASSERT_TRUE(write_file_atomically(script_path, kRScript).has_value());
  // With --vanilla R skips the site and user profiles, so these can't change the library folders
  // or print lines of their own.
  const std::string command = rscript->string() + " --vanilla '" + script_path.string() + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 4096> buffer{};
  // Reads until `fread` returns 0. The pipe has to be drained before `pclose`, which waits for R,
  // while R would block on a full pipe.
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  // Removed before the status is checked, because a failing ASSERT returns from the test and would
  // leave the script behind.
  std::filesystem::remove(script_path);
  ASSERT_EQ(status, 0) << output;

  std::vector<std::filesystem::path> libraries;
  std::map<std::string, std::vector<RField>> r_files;
  // Points into `r_files`. Elements of a `std::map` stay where they are when others are inserted,
  // so the pointer holds until the next FILE line replaces it.
  std::vector<RField> *current = nullptr;
  std::stringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> parts = split_tabs(line);
    if (parts.size() == 2 && parts[0] == "LIB") {
      libraries.emplace_back(parts[1]);
    } else if (parts.size() == 2 && parts[0] == "FILE") {
      // The subscript creates an empty list even when no FIELD line follows. A package without
      // dependency fields thus still counts as read by R in the checks below.
      current = &r_files[parts[1]];
    } else if (parts.size() == 3 && parts[0] == "FIELD" && current != nullptr) {
      current->push_back({parts[1], unescape_line_feeds(parts[2]), {}});
    } else if (parts.size() == 4 && parts[0] == "ENTRY" && current != nullptr &&
               !current->empty()) {
      current->back().entries.push_back(unescape_line_feeds(parts[1]) + "|" + parts[2] + "|" +
                                        parts[3]);
    } else {
      // Not fatal, so that one run shows each line that does not fit.
      ADD_FAILURE() << "unexpected line from R: " << line;
    }
  }
  ASSERT_FALSE(libraries.empty());

  // Every DESCRIPTION one folder below a library, found without R's help.
  std::set<std::string> files;
  for (const std::filesystem::path &library : libraries) {
    std::error_code ignored;
    for (const auto &package : std::filesystem::directory_iterator(library, ignored)) {
      // Built from the folder names R printed, so that the path is spelled as in the FILE lines;
      // the two are matched as plain strings.
      const std::filesystem::path description = package.path() / "DESCRIPTION";
      if (std::filesystem::is_regular_file(description, ignored)) {
        files.insert(description.string());
      }
    }
  }
  ASSERT_FALSE(files.empty());

  std::size_t n_fields = 0;
  std::size_t n_constraints = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const auto r_file = r_files.find(file);
    ASSERT_NE(r_file, r_files.end()) << "R did not read this file";
    auto bytes = read_file(file);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().to_string();
    const Parsed parsed(std::move(*bytes));
    // The message calls `front()` on the error list, which is fine because gtest evaluates it only
    // when the check fails and the list has an element.
    EXPECT_TRUE(parsed.result.errors.empty()) << parsed.result.errors.front().message << " at "
                                              << parsed.result.errors.front().span.start;
    EXPECT_FALSE(parsed.field("Package")->value().empty());

    for (const RField &r_field : r_file->second) {
      SCOPED_TRACE(r_field.name);
      const auto field = parsed.field(r_field.name);
      ASSERT_TRUE(field.has_value());
      EXPECT_EQ(field->value(), r_field.value);
      std::vector<std::string> entries;
      for (const Dependency &entry : deps::dependencies(*field)) {
        std::string op;
        std::string version;
        if (!entry.constraints.empty()) {
          op = deps::version_op_text(entry.constraints.front().op);
          version = entry.constraints.front().version.str();
        }
        // R's side splits at each comma, also inside parentheses, so the two lists are comparable
        // only while an entry has at most one constraint.
        EXPECT_LE(entry.constraints.size(), 1U) << entry.name.view();
        entries.push_back(entry.name.str() + "|" + op + "|" + version);
        n_constraints += entry.constraints.size();
      }
      EXPECT_EQ(entries, r_field.entries);
      ++n_fields;
    }
  }
  // Each file found here was looked up in R's report above. Equal counts therefore also rule out a
  // file that R alone has read.
  EXPECT_EQ(files.size(), r_files.size());
  // The comparison means something only when real constraints took part.
  EXPECT_GT(n_fields, 0U);
  EXPECT_GT(n_constraints, 0U);
}

} // namespace
} // namespace orvex::dcf
