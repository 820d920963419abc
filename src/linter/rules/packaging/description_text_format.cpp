/*
 * Checks the prose of a package's `Description` field and appends its findings to a shared
 * diagnostics list. One entry function looks the field up and hands its text to four independent
 * checks: the closing punctuation, the opening words, single-quoted function names, and references
 * outside angle brackets. The checks scan by byte offset within the field's text, and `file_range`
 * turns those offsets into positions in the file just before a finding is reported. The scans
 * share character helpers that turn malformed UTF-8 into a sentinel value, so bad bytes neither
 * stop a scan nor count as letters.
 */
#include "src/linter/rules/packaging/description_text_format.hpp"
#include "src/linter/rule.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/unicode_classes.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"

namespace orvex::linter::rules::packaging {

namespace {

constexpr std::string_view kRuleId = "description-text-format";

// Tried in this order by `check_opening`, which stops at the first hit. The rule's description
// lists the same phrases in prose, so a change here needs one there.
constexpr std::array<std::string_view, 6> kBoilerplateOpenings{"This package",    "Functions for",
                                                               "The package",     "A package",
                                                               "In this package", "In the package"};

// One character of the text: its scalar value and its bytes. A byte that does
// not start a well-formed sequence stands for itself, so scanning always
// moves on.
struct Character {
  char32_t scalar = 0;
  // Zero means there was no character to read because the offset was at or past the end of the
  // text; a malformed byte has length 1.
  std::uint32_t length = 0;
};

// Lies above the highest Unicode code point, 0x10FFFF, so it can never equal a decoded character
// or a literal it is compared with.
constexpr char32_t kNotAScalar = 0xFFFFFFFF;

Character character_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) {
    return {};
  }
  const std::optional<utf8::Decoded> decoded = utf8::decode(text.substr(offset));
  if (!decoded) {
    return {kNotAScalar, 1};
  }
  return {decoded->scalar, decoded->length};
}

// The character that ends just before `offset` (which must be above 0); its
// start is `offset - length`.
Character character_before(std::string_view text, std::size_t offset) {
  // Steps back over continuation bytes to the lead byte, looking at no more than four bytes, the
  // longest UTF-8 sequence. For a two-byte `é` ending at offset 2, `start` goes from 1 to 0.
  std::size_t start = offset - 1;
  while (start > 0 && offset - start < 4 &&
         utf8::is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const Character found = character_at(text, start);
  // The character found must end exactly at `offset`. In `a` followed by a stray continuation
  // byte, the walk reaches `a`, whose end is 1 and not 2, so the stray byte is reported as a
  // malformed character of its own.
  if (found.length == 0 || start + found.length != offset) {
    return {kNotAScalar, 1};
  }
  return found;
}

bool is_letter_or_digit(char32_t c) {
  return c != kNotAScalar && (parser::unicode::is_alphabetic(c) || parser::unicode::is_numeric(c));
}

bool is_word_character(char32_t c) { return c == U'_' || is_letter_or_digit(c); }

// `\s` of the patterns below means Unicode white space, spelled out because
// RE2's `\s` is ASCII only.
#define ORVEX_NOT_BLANK_OR_BRACKET                                                                 \
  R"([^\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}<>])"

// A pattern compiled once; a pattern that does not compile is a bug.
std::unique_ptr<const re2::RE2> compile(const char *pattern, const char *failure) {
  // Quiet stops RE2 from logging a bad pattern itself; the failure surfaces as the exception
  // below, at the first use of the pattern.
  auto re = std::make_unique<const re2::RE2>(pattern, re2::RE2::Quiet);
  if (!re->ok()) {
    throw InvariantError(failure);
  }
  return re;
}

// Compiled on the first call and kept for the life of the program. The URL and DOI branches run on
// to the next blank or angle bracket, while the arXiv branch has a fixed shape, such as
// `arxiv:2101.00001v2` or the older `arxiv:math.GT/0309136`.
const re2::RE2 &bare_reference_re() {
  static const std::unique_ptr<const re2::RE2> re =
      compile("(?i)(?:https?://" ORVEX_NOT_BLANK_OR_BRACKET
              "+|doi:10\\.[0-9]{4,9}/" ORVEX_NOT_BLANK_OR_BRACKET
              "+|arxiv:(?:[0-9]{4}\\.[0-9]{4,5}(?:v[0-9]+)?|[a-z][a-z.-]*/[0-9]{7}(?:v[0-9]+)?))",
              "bare-reference regex is valid");
  return *re;
}

// Mirrors the bare pattern but demands at least one space or tab after the colon, so the two
// cannot match at the same position. A line feed after the colon does not count.
const re2::RE2 &spaced_reference_re() {
  static const std::unique_ptr<const re2::RE2> re = compile(
      "(?i)(?:https?:[ \\t]+//" ORVEX_NOT_BLANK_OR_BRACKET
      "+|doi:[ \\t]+10\\.[0-9]{4,9}/" ORVEX_NOT_BLANK_OR_BRACKET
      "+|arxiv:[ \\t]+(?:[0-9]{4}\\.[0-9]{4,5}(?:v[0-9]+)?|[a-z][a-z.-]*/[0-9]{7}(?:v[0-9]+)?))",
      "spaced-reference regex is valid");
  return *re;
}

#undef ORVEX_NOT_BLANK_OR_BRACKET

// The Unicode `Uppercase` property: the letters of category Lu and the
// `Other_Uppercase` characters (Roman numerals, circled and squared capitals).
bool is_uppercase_scalar(char32_t c) {
  if (c == kNotAScalar) {
    return false;
  }
  static const std::unique_ptr<const re2::RE2> re = compile(
      R"([\p{Lu}\x{2160}-\x{216F}\x{24B6}-\x{24CF}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189}])",
      "upper-case regex is valid");
  // RE2 matches text, not code points, so the character is encoded as UTF-8 and must match the
  // class as a whole.
  std::string encoded;
  utf8::append(encoded, c);
  return re2::RE2::FullMatch(encoded, *re);
}

// A half-open range of byte offsets into the text that was searched.
struct Match {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Leftmost-first, non-overlapping matches of `re` over the whole of `text`.
std::vector<Match> find_all(const re2::RE2 &re, std::string_view text) {
  std::vector<Match> out;
  const re2::StringPiece input(text.data(), text.size());
  std::size_t position = 0;
  re2::StringPiece found;
  while (position <= text.size() &&
         re.Match(input, position, text.size(), re2::RE2::UNANCHORED, &found, 1)) {
    // `found` points into `text` itself, so subtracting the two addresses gives the offset of the
    // match.
    const auto start = static_cast<std::uint32_t>(found.data() - text.data());
    const auto end = static_cast<std::uint32_t>(start + found.size());
    out.push_back({start, end});
    // After an empty match the search moves one byte on, otherwise it would find the same match
    // forever. That step can carry `position` past the end, which the loop condition allows for.
    position = end > start ? end : end + 1;
  }
  return out;
}

// The quoted-function pattern: `'`, a letter or `.`, then letters, numbers,
// `.` and `_`, then `()'`, letters and numbers in the Unicode sense
// (`Alphabetic`, general category N). RE2 has no `Alphabetic` property, so
// the pattern is matched by this scan. The name's class excludes `(`, so a
// failed attempt cannot succeed on a shorter name: each start is tried once.
std::vector<Match> find_quoted_functions(std::string_view text) {
  std::vector<Match> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\'') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const Character first = character_at(text, j);
    if (first.length == 0 ||
        !(first.scalar == U'.' ||
          (first.scalar != kNotAScalar && parser::unicode::is_alphabetic(first.scalar)))) {
      ++i;
      continue;
    }
    j += first.length;
    while (j < text.size()) {
      const Character next = character_at(text, j);
      const bool more =
          next.scalar == U'.' || next.scalar == U'_' || is_letter_or_digit(next.scalar);
      if (!more) {
        break;
      }
      j += next.length;
    }
    // `j` never exceeds the text's size, so `substr` cannot throw; near the end it returns fewer
    // than three bytes and the comparison fails. For `'fit_model()'` at offset 0, `j` stops at 10
    // and the match is 0 to 13.
    if (text.substr(j, 3) == "()'") {
      out.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j + 3)});
      i = j + 3;
    } else {
      // Moves one byte only, because the quote that ended this attempt may open the next name: in
      // `'a'b()'` the first quote fails and the second one matches `'b()'`.
      ++i;
    }
  }
  return out;
}

struct Bracketed {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Every `<...>` on one line; a later `<` moves the opening mark.
std::vector<Bracketed> bracketed_ranges(std::string_view text) {
  // A plain position with a flag, not an optional: GCC 12 warns that an
  // optional's value may be read uninitialised here.
  std::vector<Bracketed> out;
  std::uint32_t mark = 0;
  bool open = false;
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      // Overwrites an earlier unclosed mark, so `a <b <c> d` yields just the range of `<c>`, 5 to
      // 8.
      mark = i;
      open = true;
    } else if (c == '>' && open) {
      out.push_back({mark, i + 1});
      open = false;
    } else if (c == '\n') {
      open = false;
    }
  }
  return out;
}

// Testing where a reference starts is enough: neither reference pattern can match an angle
// bracket, so a match that begins inside a pair also ends inside it.
bool is_enclosed(const std::vector<Bracketed> &brackets, std::uint32_t offset) {
  for (const Bracketed &range : brackets) {
    if (offset > range.start && offset < range.end) {
      return true;
    }
  }
  return false;
}

LintDiagnostic description_text_format_diagnostic(cst::TextSpan range, std::string body,
                                                  std::string_view suggestion,
                                                  std::optional<Fix> fix = std::nullopt) {
  return make_diagnostic(kRuleId, range, std::move(body), suggestion, std::move(fix));
}

// Needs a non-empty value, since `character_before` subtracts 1 from the offset it is given.
void check_final_punctuation(const MappedValue &value, Diagnostics &out) {
  const std::string_view d = value.text;
  Character looked = character_before(d, d.size());
  std::size_t end = d.size();
  // Only one closing mark is stepped over. Text ending in `.")` is still reported, because the
  // character before the parenthesis is a quote.
  if (looked.scalar == U'"' || looked.scalar == U'\'' || looked.scalar == U')') {
    // With nothing before the lone mark, the next lookup would start from offset 0, which
    // `character_before` does not allow.
    if (d.size() == 1) {
      return;
    }
    end -= looked.length;
    looked = character_before(d, end);
  }
  if (looked.scalar == U'.' || looked.scalar == U'!' || looked.scalar == U'?') {
    return;
  }
  // Marks the last character before any skipped closing mark. For `Fits models)`, `end` is 11 and
  // the range is 10 to 11, the final `s`.
  const auto start = static_cast<std::uint32_t>(end - looked.length);
  out.push_back(
      description_text_format_diagnostic(value.file_range(start, static_cast<std::uint32_t>(end)),
                                         "the `Description` field must end with `.`, `!`, or `?`",
                                         "End the description with sentence punctuation."));
}

// Reports at most one finding: the package name is tried first, then the title, then the
// boilerplate phrases, and the capital letter only when none of those matched.
void check_opening(const DescriptionRuleContext &context, const MappedValue &value,
                   Diagnostics &out) {
  // Lets a phrase that is broken across lines match one written with spaces. The replacement is
  // byte for byte, so offsets in `t` are also offsets in the original value.
  const std::string t = newlines_to_spaces(value.text);
  // One opening quote is skipped before matching; `over` adds it back so that ranges start at the
  // first word.
  const std::uint32_t u = t.starts_with('\'') || t.starts_with('"') ? 1 : 0;
  const std::string_view opening = std::string_view(t).substr(u);
  const auto over = [&value, u](std::size_t length) {
    return value.file_range(u, static_cast<std::uint32_t>(u + length));
  };
  constexpr std::string_view kRephrase = "Start with a concise statement of what the package does.";
  // The package name is compared without the whole-word condition, so a package called `fit` is
  // reported for a text that opens with `Fitting`.
  if (const std::optional<FoundField> package = find_description_field(context.root, "Package");
      package && starts_with_phrase(opening, package->value.text, false)) {
    out.push_back(description_text_format_diagnostic(
        over(package->value.text.size()),
        fmt::format("the `Description` field must not start with `{}`", package->value.text),
        kRephrase));
    return;
  }
  if (const std::optional<FoundField> title = find_description_field(context.root, "Title")) {
    const std::string phrase = newlines_to_spaces(title->value.text);
    if (starts_with_phrase(opening, phrase, true)) {
      out.push_back(description_text_format_diagnostic(
          over(phrase.size()), "the `Description` field begins by repeating the `Title` field",
          "Rephrase the opening to describe the package without repeating its title."));
      return;
    }
  }
  for (const std::string_view phrase : kBoilerplateOpenings) {
    if (starts_with_phrase(opening, phrase, true)) {
      out.push_back(description_text_format_diagnostic(
          over(phrase.size()),
          fmt::format("the `Description` field must not start with `{}`", phrase), kRephrase));
      return;
    }
  }
  // The value was nothing but a quote mark, so there is no first letter to judge.
  if (opening.empty()) {
    return;
  }
  const Character first = character_at(opening, 0);
  // Below U+00C0 the only capitals are A to Z, so the regex is needed only from there up. A digit,
  // a symbol or a malformed byte is not a capital and is reported.
  const bool capital = (first.scalar >= U'A' && first.scalar <= U'Z') ||
                       (first.scalar >= 0xC0 && is_uppercase_scalar(first.scalar));
  if (!capital) {
    out.push_back(description_text_format_diagnostic(
        over(first.length), "the `Description` field must start with a capital letter",
        "Capitalize the first word of the description."));
  }
}

void check_quoted_functions(const MappedValue &value, Diagnostics &out) {
  const std::string_view d = value.text;
  for (const Match match : find_quoted_functions(d)) {
    // Drops the opening quote and the three bytes `()'`, four in all. A match from 0 to 13 gives
    // nine bytes from offset 1, `fit_model`.
    const std::string_view name = d.substr(match.start + 1, match.end - match.start - 4);
    // A dot followed by a digit starts a number in R, not a name, so `'.5x()'` is not taken for a
    // function.
    if (name.size() >= 2 && name[0] == '.' && name[1] >= '0' && name[1] <= '9') {
      continue;
    }
    out.push_back(description_text_format_diagnostic(
        value.file_range(match.start, match.end),
        fmt::format("the function identifier `{}()` must not be single-quoted", name),
        fmt::format("Write it as `{}()` without quotes.", name)));
  }
}

void check_references(const MappedValue &value, Diagnostics &out) {
  const std::string_view d = value.text;
  const std::vector<Bracketed> brackets = bracketed_ranges(d);
  constexpr std::string_view kSpaced = "a reference must not contain whitespace after its scheme";
  // Inside brackets only the blank after the colon can be wrong, and only a reference that begins
  // right after `<` counts: `<doi: 10.1000/182>` is reported, `<see doi: 10.1000/182>` is not.
  for (const Bracketed range : brackets) {
    const std::string_view inner = d.substr(range.start + 1, range.end - range.start - 2);
    const std::vector<Match> matches = find_all(spaced_reference_re(), inner);
    if (!matches.empty() && matches.front().start == 0) {
      out.push_back(description_text_format_diagnostic(value.file_range(range.start, range.end),
                                                       std::string(kSpaced),
                                                       "Remove the whitespace after the colon."));
    }
  }
  // Bracketed text was judged by the loop above; skipping it here keeps a reference from being
  // reported twice.
  for (const Match match : find_all(spaced_reference_re(), d)) {
    if (is_enclosed(brackets, match.start) || !is_boundary_before(d, match.start)) {
      continue;
    }
    out.push_back(description_text_format_diagnostic(
        value.file_range(match.start, match.end), std::string(kSpaced),
        "Remove the whitespace after the colon and enclose the reference in angle brackets."));
  }
  constexpr std::string_view kTrailing = "!\"'),.:;?]";
  for (const Match match : find_all(bare_reference_re(), d)) {
    if (is_enclosed(brackets, match.start) || !is_boundary_before(d, match.start)) {
      continue;
    }
    std::uint32_t end = match.end;
    // The URL and DOI patterns swallow sentence punctuation, so it is taken off again:
    // `doi:10.1000/182.` matches 16 bytes and is cut to 15.
    while (end > match.start && kTrailing.find(d[end - 1]) != std::string_view::npos) {
      --end;
    }
    const std::string_view reference = d.substr(match.start, end - match.start);
    const cst::TextSpan range = value.file_range(match.start, end);
    std::optional<Fix> fix;
    // A fix is offered only when nothing was trimmed. Trimmed punctuation might belong to the
    // reference, and then brackets placed before it would cut the reference short.
    if (end == match.end) {
      fix = Fix::safe(range.start, range.end, fmt::format("<{}>", reference),
                      "Enclose the reference in angle brackets");
    }
    out.push_back(description_text_format_diagnostic(
        range, fmt::format("the reference `{}` must be enclosed in angle brackets", reference),
        fmt::format("Write it as `<{}>`.", reference), std::move(fix)));
  }
}

void check_description_text_format(const DescriptionRuleContext &context, Diagnostics &out) {
  const std::optional<FoundField> description = find_description_field(context.root, "Description");
  if (!description) {
    return;
  }
  const MappedValue &value = description->value;
  // The checks do not depend on one another; their order decides only the order of the findings in
  // `out`.
  check_final_punctuation(value, out);
  check_opening(context, value, out);
  check_quoted_functions(value, out);
  check_references(value, out);
}

constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Boilerplate prose, a quoted function identifier, and a missing final period:",
      "Package: mypkg\nTitle: Model Fitting\nDescription: This package calls "
      "'fit_model()'\n"},
     {"A bare URL, for which orvex can safely add angle brackets:",
      "Package: mypkg\nTitle: Model Fitting\nDescription: Fits the models described at "
      "https://example.org/models in a few lines.\n"}});

constexpr RuleMetadata kMetadata{
    .id = kRuleId,
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .fixes = kSafeFixes,
    .holds_for = kNoOperand,
    .description =
        R"(Check the package `Description` field against R's sentence-level and CRAN's lexical conventions.

The description must start with a capital letter and end with `.`, `!` or `?`, optionally followed by one closing quote or parenthesis. It must not open with the package name, with the `Title`, or with one of the boilerplate openings "This package", "Functions for", "The package", "A package", "In this package" and "In the package". Function names are written without single quotes (`case_when()`, not `'case_when()'`), and URLs, DOI references and arXiv identifiers stand in angle brackets with no blank after the colon, as in `<doi:10.1000/182>`.

orvex safely wraps an unambiguous bare reference in angle brackets. A reference followed by punctuation is only reported, since where it ends is the author's call, and so is every change of prose and every removal of quotes.
)",
    .examples = kExamples,
};

class TextFormatRule final : public DescriptionRule {
public:
  TextFormatRule() : DescriptionRule(kMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    check_description_text_format(context, out);
  }
};

} // namespace

std::string newlines_to_spaces(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    // A UTF-8 sequence of several bytes never contains a tab or line feed byte, so replacing
    // single bytes cannot damage a character.
    if (c == '\t' || c == '\n') {
      c = ' ';
    }
  }
  return out;
}

bool starts_with_phrase(std::string_view text, std::string_view phrase, bool whole_word) {
  if (phrase.size() > text.size()) {
    return false;
  }
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(phrase[i]);
    // Folds A to Z by adding 32, so `T` (84) becomes `t` (116). Bytes of non-ASCII letters stay as
    // they are, and `É` does not match `é`.
    const auto fold = [](unsigned char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
    };
    if (fold(a) != fold(b)) {
      return false;
    }
  }
  // Also ensures that `text` has a byte at `phrase.size()` for the tests that follow.
  if (phrase.size() == text.size()) {
    return true;
  }
  if (utf8::is_continuation(static_cast<unsigned char>(text[phrase.size()]))) {
    return false;
  }
  // With `whole_word`, `A package` matches `A package-based tool` but not `A packages list`, where
  // an `s` follows.
  return !whole_word || !is_word_character(character_at(text, phrase.size()).scalar);
}

bool is_boundary_before(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset > text.size()) {
    return true;
  }
  // A malformed byte before the offset counts as a boundary. `(doi:` has one before the `d`, while
  // `xdoi:` does not.
  const char32_t c = character_before(text, offset).scalar;
  return !(c == U'.' || c == U'_' || is_letter_or_digit(c));
}

std::unique_ptr<DescriptionRule> make_description_text_format_rule() {
  return std::make_unique<TextFormatRule>();
}

} // namespace orvex::linter::rules::packaging
