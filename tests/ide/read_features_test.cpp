// Hover, signature help and formatting edits over one R text and a small
// package index: which name means which help, the exact Markdown, the
// active parameter, and the whole-line edits formatting answers with.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/format_edits.hpp"
#include "src/ide/help.hpp"
#include "src/ide/name_at.hpp"
#include "src/ide/signature_help.hpp"
#include "src/rindex/harvest.hpp"
#include "src/semantic/builder.hpp"
#include "tests/quillon/installed_packages.hpp"
#include "tests/support/help_index.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::ide {
namespace {

// A parsed text with its model and the test index; `defined` is what the
// workspace defines at top level.
struct Parsed {
  // `source` is empty once moved into `text`, so the parse reads the member instead. Cases that
  // need no workspace definitions leave `defined` out, and then the lookup in `context()` finds no
  // name.
  explicit Parsed(std::string source, std::vector<std::string> defined = {})
      : text(std::move(source)), parse(parser::core::parse(text, parser::core::ParseOptions{})),
        model(semantic::build_semantic_model(parse.root())), workspace(std::move(defined)) {}

  // The returned context holds a lambda that captures `this`, so it must not be used after this
  // `Parsed` is gone. The tests build a new one for each call.
  [[nodiscard]] HelpContext context() const {
    // `index` is read when `context()` is called, so a test that swaps the index has to do it
    // before asking for a context.
    return HelpContext{parse.root(), model, index, [this](std::string_view name) {
                         return std::find(workspace.begin(), workspace.end(), name) !=
                                workspace.end();
                       }};
  }
  // The offset just before the first `marker` ("|" is not R, so texts mark
  // the cursor by a needle of their own).
  [[nodiscard]] std::uint32_t at(std::string_view needle, std::size_t shift = 0) const {
    // Only the first occurrence counts, so a needle must be long enough to single out its place;
    // `shift` then moves the cursor on by bytes. With no shift, an absent needle gives `npos` cut
    // to 32 bits, 4294967295.
    return static_cast<std::uint32_t>(text.find(needle) + shift);
  }

  // Members are initialized in the order they are declared here, whatever the constructor's list
  // says. `text` must stay ahead of `parse`, and `parse` ahead of `model`, since each is built
  // from the one before.
  std::string text;
  cst::ParseResult parse;
  semantic::SemanticModel model;
  std::vector<std::string> workspace;
  // Not const, so that a test can put another index in place of the small one.
  std::shared_ptr<const rindex::InstalledIndex> index = orvex::testing::help_test_index();
};

TEST(NameAtTest, ReadsTheNameUnderTheCursor) {
  struct Case {
    const char *text;
    std::uint32_t offset;
    std::optional<NameReference> expected;
  };
  // A cursor touching the end of a name still counts as on it: in `x+y`, offset 1 gives `x` and
  // offset 2 gives `y`. A number gives nothing. For `stats::sd`, the range {7, 9} covers `sd`
  // alone, and a cursor on the part before `::` reads `stats` as a bare name.
  const Case cases[] = {
      {"x+y", 1, BareName{"x", {0, 1}}},
      {"x+y", 2, BareName{"y", {2, 3}}},
      {"f(x)", 1, BareName{"f", {0, 1}}},
      {"1 + 2", 1, std::nullopt},
      {"x <- 1", 1, BareName{"x", {0, 1}}},
      {"a %in% b", 3, BareName{"%in%", {2, 6}}},
      {"stats::sd(x)", 8, NamespacedName{"stats", "sd", {7, 9}}},
      {"stats::sd(x)", 2, BareName{"stats", {0, 5}}},
      {"a$b", 2, BareName{"b", {2, 3}}},
  };
  for (const Case &c : cases) {
    const auto parsed = parser::core::parse(std::string_view(c.text), parser::core::ParseOptions{});
    EXPECT_EQ(call_at_offset(parsed.root(), c.offset), c.expected) << c.text << " @" << c.offset;
  }
}

// The escapes are the UTF-8 bytes of a middle dot and an em dash. The usage shows three formals
// but the list has two entries, because the dots have no help text of their own in the test index.
constexpr std::string_view kMedianHover =
    "```r\nmedian(x, na.rm = FALSE, ...)\n```\n"
    "`stats::median` \xc2\xb7 function\n\n**Median Value**\n\nCompute the sample median."
    "\n\n**Arguments**\n\n- `x` \xe2\x80\x94 an object\n- `na.rm` \xe2\x80\x94 remove NAs?";

TEST(HoverTest, ShowsPackageHelpOnlyForNamesThatAreNotTheUsers) {
  struct Case {
    const char *name;
    std::string text;
    std::string needle;
    std::vector<std::string> workspace;
    // Empty when no hover may be shown at all, which is a different result from a hover with
    // little in it.
    std::optional<std::string> markdown;
  };
  // A binding in the file or the workspace hides a bare name's package help, while `pkg::name`
  // reaches the package regardless. Between attached packages the one attached last wins, so `dup`
  // comes from `two`; with neither attached it has no hover.
  const Case cases[] = {
      {"help with usage", "median(1:3)", "median", {}, std::string(kMedianHover)},
      {"formals, no help",
       "stats::sd(x)",
       "sd",
       {},
       "```r\nsd(x, na.rm = FALSE)\n```\n`stats::sd` \xc2\xb7 function"},
      {"data without help or formals",
       "datasets::iris",
       "iris",
       {},
       "`datasets::iris` \xc2\xb7 data"},
      {"title only, kind other",
       "toy::thing",
       "thing",
       {},
       "`toy::thing` \xc2\xb7 object\n\n**A Thing**"},
      {"backquoted name", "`median`(1)", "`median`", {}, std::string(kMedianHover)},
      {"the package part of pkg::name", "stats::sd(x)", "stats", {}, std::nullopt},
      {"a name the file binds", "c <- 1; c", "c;", {}, std::nullopt},
      {"a parameter", "f <- function(mean) mean", "mean", {}, std::nullopt},
      {"a name the workspace defines", "median(1)", "median", {"median"}, std::nullopt},
      {"namespaced despite a binding",
       "median <- 1; stats::median",
       "stats::median",
       {},
       std::string(kMedianHover)},
      {"two attached packages: the last",
       "library(one); library(two); dup(1)",
       "dup(1)",
       {},
       "```r\ndup(b)\n```\n`two::dup` \xc2\xb7 function"},
      {"not attached", "dup(1)", "dup", {}, std::nullopt},
      {"unknown", "nothing_here(1)", "nothing", {}, std::nullopt},
  };
  for (const Case &c : cases) {
    const Parsed parsed(c.text, c.workspace);
    std::uint32_t offset = parsed.at(c.needle);
    // These needles begin at the package part, where no hover is given, so the cursor moves over
    // the seven bytes of `stats::`. In `median <- 1; stats::median` that is from 13 to 20. A plain
    // `median` needle would find the binding at the start instead.
    if (c.needle.starts_with("stats::")) {
      offset += 7;
    }
    const std::optional<HoverHelp> hover = hover_for_call(parsed.context(), offset);
    // Fatal, so the comparison below never dereferences an empty `markdown`.
    ASSERT_EQ(hover.has_value(), c.markdown.has_value()) << c.name;
    if (hover) {
      EXPECT_EQ(hover->markdown, *c.markdown) << c.name;
    }
  }
}

TEST(HoverTest, RangeCoversTheNameTokenOnly) {
  const Parsed parsed("y <- stats::median(x)");
  // The cursor sits inside the name, at 12 + 3 = 15. `y <- stats::` takes 12 bytes and `median`
  // six, which gives the range 12 to 18 without the qualifier.
  const auto hover = hover_for_call(parsed.context(), parsed.at("median", 3));
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->range, (cst::TextSpan{12, 18}));
}

TEST(SignatureHelpTest, LabelParametersAndActiveParameter) {
  struct Case {
    const char *name;
    std::string text;
    // The cursor: the offset of the first occurrence of `needle` plus `shift`.
    std::string needle;
    std::size_t shift;
    std::optional<std::string> label;
    // Half-open byte ranges into `label`: in `mean(x, ...)`, {5, 6} is `x` and {8, 11} is the
    // dots.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parameters;
    // A zero-based index into `parameters`, empty when no single formal can be picked: an
    // ambiguous prefix, or a signature that has no formals.
    std::optional<std::uint32_t> active;
  };
  // Named arguments claim their formals first and positional ones fill what is left: in `f3(y = 1,
  // 2, )`, `y` is taken by name, 2 goes to `x`, and the empty slot is `z`, index 2. In `uni`, the
  // two characters of the default take 2 and 4 bytes, so the first parameter ends at 16.
  const Case cases[] = {
      {"dots after a positional", "mean(x, )", ")", 0, "mean(x, ...)", {{5, 6}, {8, 11}}, 1},
      {"named then positional",
       "library(toy)\nf3(y = 1, 2, )",
       ", )",
       2,
       "f3(x, y, z)",
       {{3, 4}, {6, 7}, {9, 10}},
       2},
      {"on a named argument",
       "library(toy)\nf3(z = 1)",
       "z =",
       0,
       "f3(x, y, z)",
       {{3, 4}, {6, 7}, {9, 10}},
       2},
      {"ambiguous partial name",
       "library(toy)\nnm(na = 1)",
       "na =",
       1,
       "nm(na.rm, name)",
       {{3, 8}, {10, 14}},
       std::nullopt},
      {"unmatched name goes to the dots",
       "library(toy)\ndots(q = 1)",
       "q =",
       0,
       "dots(x, ...)",
       {{5, 6}, {8, 11}},
       1},
      {"usage without formals",
       "library(toy)\nusage_only(1)",
       "(1",
       1,
       "usage_only(...)",
       {},
       std::nullopt},
      {"empty formals", "library(toy)\nempty()", "()", 1, "empty()", {}, std::nullopt},
      {"past the closing parenthesis", "mean(a)", ")", 1, std::nullopt, {}, std::nullopt},
      {"after an inner call: the outer one",
       "mean(mean(a), b)",
       "),",
       1,
       "mean(x, ...)",
       {{5, 6}, {8, 11}},
       0},
      {"right after the parenthesis, before an inner call",
       "library(toy)\nf3(mean(a))",
       "(mean",
       1,
       "f3(x, y, z)",
       {{3, 4}, {6, 7}, {9, 10}},
       0},
      {"right after the parenthesis of a call being typed",
       "library(toy)\nf3(mean(",
       "(mean",
       1,
       "f3(x, y, z)",
       {{3, 4}, {6, 7}, {9, 10}},
       0},
      {"an inner call without help",
       "mean(nothing_here())",
       "()",
       1,
       std::nullopt,
       {},
       std::nullopt},
      {"a locally defined callee",
       "mean <- function(a) a\nmean(1, )",
       ", )",
       2,
       std::nullopt,
       {},
       std::nullopt},
      {"bytes of a non-ASCII default",
       "library(toy)\nuni(1, )",
       ", )",
       2,
       "uni(a = \"\xcf\x80\xf0\x9f\x98\x80\", b)",
       {{4, 16}, {18, 19}},
       1},
  };
  for (const Case &c : cases) {
    const Parsed parsed(c.text);
    const std::uint32_t offset = parsed.at(c.needle, c.shift);
    const std::optional<SignatureHelpResult> help =
        signature_help_at_offset(parsed.context(), offset);
    ASSERT_EQ(help.has_value(), c.label.has_value()) << c.name;
    // Both sides are empty here, so there is no label or parameter to compare.
    if (!help) {
      continue;
    }
    EXPECT_EQ(help->label, *c.label) << c.name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parameters;
    for (const SignatureParameter &parameter : help->parameters) {
      parameters.emplace_back(parameter.start, parameter.end);
    }
    EXPECT_EQ(parameters, c.parameters) << c.name;
    EXPECT_EQ(help->active_parameter, c.active) << c.name;
  }
}

TEST(SignatureHelpTest, DocumentationComesFromTheHelpPage) {
  const Parsed parsed("median(1, )");
  // The 1 already fills `x`, so the empty slot before the parenthesis belongs to `na.rm`, index 1.
  const auto help = signature_help_at_offset(parsed.context(), parsed.at(")"));
  ASSERT_TRUE(help);
  EXPECT_EQ(help->documentation, "Median Value\n\nCompute the sample median.");
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(help->parameters.size(), 3U);
  EXPECT_EQ(help->parameters[0].documentation, "an object");
  EXPECT_EQ(help->parameters[2].documentation, std::nullopt);
  EXPECT_EQ(help->active_parameter, 1U);
}

// The index of the installed base package, harvested with its help.
std::shared_ptr<const rindex::InstalledIndex> installed_base_index() {
  const std::map<std::string, std::filesystem::path> packages = test::installed_packages();
  auto index = std::make_shared<rindex::InstalledIndex>();
  // The fatal assertion macros return without a value, which this function cannot do. It records
  // the failure and hands back the empty index instead, so the caller keeps running in a test that
  // has already failed.
  if (!packages.contains("base")) {
    ADD_FAILURE() << "base is not installed";
    return index;
  }
  auto base = rindex::harvest_package(Path(packages.at("base").string()), true, 0, {});
  if (!base) {
    ADD_FAILURE() << base.error().to_string();
    return index;
  }
  // The version is copied out of `base` before the initializer below moves the rest of it away, so
  // these two steps must keep their order.
  auto [slot, inserted] = index->packages.try_emplace("base", base->version);
  slot->second.full_index.get_or_init([&] { return std::optional(std::move(*base)); });
  return index;
}

TEST(InstalledBaseHelpTest, PrimitivesHaveASignatureAndAHover) {
  if (!test::has_r()) {
    ORVEX_SKIP_MISSING_TOOL("R is not installed");
  }
  const std::shared_ptr<const rindex::InstalledIndex> index = installed_base_index();
  // Legend: the call, the signature R's `args()` gives, the name of a
  // parameter whose help the signature carries.
  const struct {
    const char *text;
    const char *label;
    const char *documented;
  } cases[] = {
      {"length(1:3)", "length(x)", "x"},
      {"seq_len(3)", "seq_len(length.out)", "length.out"},
      {"on.exit(close(con))", "on.exit(expr = NULL, add = FALSE, after = TRUE)", "add"},
      {"sum(1, 2)", "sum(..., na.rm = FALSE)", "na.rm"},
  };
  for (const auto &c : cases) {
    Parsed parsed(c.text);
    parsed.index = index;
    // The first parenthesis is the outer call's, so in `on.exit(close(con))` the cursor lands
    // inside `on.exit(` and not inside `close(`.
    const auto help = signature_help_at_offset(parsed.context(), parsed.at("(", 1));
    ASSERT_TRUE(help) << c.text;
    EXPECT_EQ(help->label, c.label) << c.text;
    // A parameter's slice of the label may carry its default, as in `add = FALSE`, so the name is
    // compared as a prefix.
    EXPECT_TRUE(std::any_of(help->parameters.begin(), help->parameters.end(),
                            [&](const SignatureParameter &parameter) {
                              return help->label
                                         .substr(parameter.start, parameter.end - parameter.start)
                                         .starts_with(c.documented) &&
                                     parameter.documentation.has_value();
                            }))
        << c.text;
    // Offset 1 falls within the called name in each of these texts.
    const std::optional<HoverHelp> hover = hover_for_call(parsed.context(), 1);
    ASSERT_TRUE(hover) << c.text;
    const std::string name = std::string(c.label).substr(0, std::string(c.label).find('('));
    EXPECT_TRUE(hover->markdown.starts_with("```r\n")) << hover->markdown;
    EXPECT_NE(hover->markdown.find(name + "("), std::string::npos) << hover->markdown;
    EXPECT_NE(hover->markdown.find("`base::" + name + "` \u00b7 function"), std::string::npos)
        << hover->markdown;
    // In R's help sources `%` starts a comment, so a line beginning with it would mean that source
    // text leaked into the Markdown.
    EXPECT_EQ(hover->markdown.find("\n%"), std::string::npos) << hover->markdown;
  }
}

TEST(MatchArgumentNameTest, ExactThenUniquePrefixBeforeTheDots) {
  // `mean` stands after the dots, so only its full name matches. That leaves `me` with `method`
  // alone, makes `mea` match nothing, and lets `m` hit both `method` and `mode`. The index is 0
  // wherever nothing was matched.
  const std::vector<std::string_view> formals{"method", "mode", "...", "mean"};
  using Kind = ArgumentMatch::Kind;
  EXPECT_EQ(match_argument_name("mode", formals), (ArgumentMatch{Kind::Matched, 1}));
  EXPECT_EQ(match_argument_name("me", formals), (ArgumentMatch{Kind::Matched, 0}));
  EXPECT_EQ(match_argument_name("m", formals), (ArgumentMatch{Kind::Ambiguous, 0}));
  EXPECT_EQ(match_argument_name("mea", formals), (ArgumentMatch{Kind::Unmatched, 0}));
  EXPECT_EQ(match_argument_name("mean", formals), (ArgumentMatch{Kind::Matched, 3}));
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "x" + std::to_string(i) + " <- " + std::to_string(i) + "\n";
  }
  return text;
}

// `line` counts from 0. Each line up to and including that one must end in a line break, and
// `replacement` has to bring its own, because the old break is cut out too.
std::string with_line(std::string text, int line, std::string_view replacement) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) {
    start = text.find('\n', start) + 1;
  }
  const std::size_t end = text.find('\n', start) + 1;
  return text.replace(start, end - start, replacement);
}

TEST(FormatEditsTest, OneWholeLineEditPerChangedRun) {
  const std::string old_text = numbered_lines(50);
  const std::string one = with_line(old_text, 2, "x2 = 2\n");
  // The lines above are the same in both texts, so this offset, 16, holds in either. The edit
  // spans the seven bytes of `x2 = 2` and its line break in the text being formatted.
  const auto line2 = static_cast<std::uint64_t>(old_text.find("x2 <-"));
  EXPECT_EQ(document_edits(one, old_text),
            (std::vector<TextReplacement>{{line2, line2 + 7, "x2 <- 2\n"}}));

  const std::string two = with_line(with_line(old_text, 2, "x2 = 2\n"), 40, "x40 = 40\n");
  const auto edits = document_edits(two, old_text);
  ASSERT_EQ(edits.size(), 2U);
  EXPECT_EQ(edits[0].start, line2);
  EXPECT_EQ(edits[0].text, "x2 <- 2\n");
  EXPECT_EQ(edits[1].text, "x40 <- 40\n");

  EXPECT_TRUE(document_edits(old_text, old_text).empty());
}

TEST(FormatEditsTest, ScatteredChangesOverHalfTheTextBecomeOneReplacement) {
  const std::string old_text = "a=1\nb\nc=1\nd\ne=1\n";
  const std::string new_text = "a = 1\nb\nc = 1\nd\ne = 1\n";
  // Three separate runs change 12 of the 16 bytes. `line_edits` declines with an empty optional,
  // and `document_edits` then answers with the whole text.
  EXPECT_EQ(line_edits(old_text, new_text), std::nullopt);
  EXPECT_EQ(document_edits(old_text, new_text),
            (std::vector<TextReplacement>{{0, old_text.size(), new_text}}));
  // One run is never refused, however much of the text it covers.
  EXPECT_EQ(line_edits("a=1\nb=1\n", "a = 1\nb = 1\n")->size(), 1U);
}

TEST(FormatEditsTest, DocumentsAndRanges) {
  const formatter::FormatOptions options;
  // Text that is already formatted gives the default result with no edits, which is distinct from
  // the `NotFormatted` status of text that does not parse.
  EXPECT_EQ(format_r_document(SharedText("x <- 1\n"), options, false), FormatEdits{});
  EXPECT_EQ(format_r_document(SharedText("f(\n"), options, false).status,
            FormatEdits::Status::NotFormatted);
  const FormatEdits document = format_r_document(SharedText("a<-1\nb <- 2\n"), options, false);
  EXPECT_EQ(document.edits, (std::vector<TextReplacement>{{0, 5, "a <- 1\n"}}));

  // The statements lie at 0 to 4, 5 to 9 and 10 to 14, with a line break after each.
  const std::string text = "a<-1\nb<-2\nc<-3\n";
  const SharedText shared(text);
  const auto parsed = parser::core::parse(shared, parser::core::ParseOptions{});
  const FormatEdits middle = format_r_range(parsed, shared, 5, 10, options, false);
  // The statement's own bytes, without its line break.
  EXPECT_EQ(middle.edits, (std::vector<TextReplacement>{{5, 9, "b <- 2"}}));
  // A reversed range is the empty range at its start.
  EXPECT_EQ(format_r_range(parsed, shared, 6, 2, options, false).edits,
            (std::vector<TextReplacement>{{5, 9, "b <- 2"}}));
  EXPECT_EQ(format_r_range(parsed, shared, 10, 14, options, false).edits,
            (std::vector<TextReplacement>{{10, 14, "c <- 3"}}));
  // The range covers only `f`, yet the parse error elsewhere in the text is enough to refuse it.
  const auto broken = parser::core::parse(std::string_view("f(\n"), parser::core::ParseOptions{});
  EXPECT_EQ(format_r_range(broken, SharedText("f(\n"), 0, 1, options, false).status,
            FormatEdits::Status::NotFormatted);
}

TEST(FormatEditsTest, DescriptionDocuments) {
  const formatter::FormatOptions options;
  const std::string text = "Package: foo\nVersion: 1.0\n";
  EXPECT_EQ(format_description_document(text, options).status, FormatEdits::Status::Edits);
  // The leading bytes are a UTF-8 byte order mark; with it, even a plain field is left
  // unformatted.
  EXPECT_EQ(format_description_document("\xef\xbb\xbfPackage: foo\n", options).status,
            FormatEdits::Status::NotFormatted);
  EXPECT_EQ(format_description_document("not dcf at all", options).status,
            FormatEdits::Status::NotFormatted);
}

} // namespace
} // namespace orvex::ide
