// The DESCRIPTION formatting plan: the layout chosen for each field class,
// where comment lines go, the reasons for leaving a file alone that only a
// tree with parse diagnostics can show, the orderings and the white-space
// helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-formatter/formatter/description/plan.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::formatter::description::plan {
namespace {

using dcf::UnformattedReason;

// Diagnostics in the parse result are not looked at here, so a malformed text still reaches
// build_plan; the test of reasons depends on that. The parse result ends with this call, and
// callers work from the returned plan alone.
PlanResult plan_of(std::string_view text) {
  const cst::ParseResult parsed = dcf::parser::parse(text);
  return build_plan(dcf::dcf_document(parsed));
}

// The fields come out in layout order, not input order: Package moves ahead of Title, and Depends
// ahead of Imports. The entries of Imports are sorted and "(>=3.0)" gains its space, while Depends
// keeps utils before R as written.
TEST(DescriptionPlan, WorkedExample) {
  const PlanResult plan = plan_of("Title: Tools for Things\n"
                                  "Package: things\n"
                                  "Version: 0.1.0\n"
                                  "Imports: rlang, cli (>=3.0),\n"
                                  "    dplyr\n"
                                  "Depends: utils, R (>= 4.1)\n"
                                  "Config/testthat/edition: 3\n"
                                  "Encoding: UTF-8\n");
  ASSERT_TRUE(plan.has_value());
  // A plan can succeed and still hold no steps, so both levels are asserted before the
  // dereference; an EXPECT would carry on into an empty optional.
  ASSERT_TRUE(plan->steps.has_value());
  const std::vector<PlanStep> expected = {
      {"Package", layout::Text{"things"}, {}},
      {"Title", layout::Text{"Tools for Things"}, {}},
      {"Version", layout::Text{"0.1.0"}, {}},
      {"Depends", layout::CommaList{{"utils", "R (>= 4.1)"}}, {}},
      {"Imports", layout::CommaList{{"cli (>= 3.0)", "dplyr", "rlang"}}, {}},
      {"Config/testthat/edition", layout::Lines{{"3"}}, {}},
      {"Encoding", layout::Text{"UTF-8"}, {}},
  };
  EXPECT_EQ(*plan->steps, expected);
  EXPECT_TRUE(plan->header_comments.empty());
  EXPECT_TRUE(plan->trailing_comments.empty());
}

// The value decides as well as the field name. Imports is normally a comma list, but a trailing
// comma turns it into plain lines and a comment inside it into raw text, which keeps the space
// after the colon and the line ends. An empty list field has no entries, not one empty entry,
// whereas an empty first line of X is kept as "".
TEST(DescriptionPlan, LayoutByFieldClass) {
  // Legend: the one-field input, the layout planned for it.
  const struct {
    std::string input;
    FieldLayout layout;
  } cases[] = {
      {"Remotes: r-lib/b, r-lib/a\n", layout::CommaList{{"r-lib/a", "r-lib/b"}}},
      {"RdMacros: Rdpack\n", layout::CommaList{{"Rdpack"}}},
      {"VignetteBuilder: knitr\n", layout::CommaList{{"knitr"}}},
      {"Enhances:\n", layout::CommaList{}},
      {"Imports: a,\n  b,\n", layout::Lines{{"a,", "b,"}}},
      {"Collate.windows: 'w.R' x.R\n", layout::QuotedList{{"w.R", "x.R"}}},
      {"Collate:\n", layout::QuotedList{}},
      {"Authors@R: person(\"A\",\n    \"B\")\n", layout::RCode{"person(\"A\",\n\"B\")"}},
      {"Roxygen:\n", layout::RCode{""}},
      {"Description: a\n  .\n  b\n", layout::Text{"a . b"}},
      {"License_restricts_use:   no  \n", layout::Text{"no"}},
      {"Packaged: 2023-01-09 13:06:17 UTC; me\n", layout::Lines{{"2023-01-09 13:06:17 UTC; me"}}},
      {"X:\n  a\n  b\n", layout::Lines{{"", "a", "b"}}},
      {"Imports: a,\n# c\n  b\n", layout::Raw{" a,\n# c\n  b\n"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    const PlanResult plan = plan_of(c.input);
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(plan->steps.has_value());
    // front() needs at least one step, and exactly one shows that the field was neither dropped
    // nor split.
    ASSERT_EQ(plan->steps->size(), 1U);
    EXPECT_EQ(plan->steps->front().layout, c.layout);
  }
}

// A comment belongs to the field that follows it in the input and moves with it: "# after title"
// goes with Package to the front. "# last" has no field after it in its record and becomes
// trailing.
TEST(DescriptionPlan, CommentPlacement) {
  const PlanResult plan = plan_of("# head\n"
                                  "Title: t\n"
                                  "# after title\n"
                                  "Package: p\n"
                                  "# last\n"
                                  "\n"
                                  "# root after\n");
  ASSERT_TRUE(plan.has_value());
  ASSERT_TRUE(plan->steps.has_value());
  ASSERT_EQ(plan->steps->size(), 2U);
  EXPECT_EQ((*plan->steps)[0].name, "Package");
  EXPECT_EQ((*plan->steps)[0].leading_comments, std::vector<std::string>{"# after title"});
  EXPECT_EQ((*plan->steps)[1].name, "Title");
  // The comment beyond the blank line joins Title, after "# head".
  EXPECT_EQ((*plan->steps)[1].leading_comments,
            (std::vector<std::string>{"# head", "# root after"}));
  EXPECT_EQ(plan->trailing_comments, std::vector<std::string>{"# last"});
  EXPECT_TRUE(plan->header_comments.empty());

  // Without a field there are no steps at all, rather than an empty list, and the comments on both
  // sides of the blank line become header comments.
  const PlanResult comments_only = plan_of("# a\n\n# b\n");
  ASSERT_TRUE(comments_only.has_value());
  EXPECT_FALSE(comments_only->steps.has_value());
  EXPECT_EQ(comments_only->header_comments, (std::vector<std::string>{"# a", "# b"}));
}

// Some inputs have two faults, and only one is reported: "Package : a" is met before the second
// Package makes a duplicate, and a duplicate is named even though the latin1 line stands above it.
TEST(DescriptionPlan, ReasonsOfTreesWithDiagnostics) {
  // The formatter stops at the diagnostics first; the plan still names what
  // it cannot lay out, in document order.
  const struct {
    std::string input;
    UnformattedReason reason;
  } cases[] = {
      {"Package: a\nno colon\n", {UnformattedReason::MalformedLine{}}},
      {"  indented first\nPackage: a\n", {UnformattedReason::MalformedLine{}}},
      {": nameless\n", {UnformattedReason::UnrecognizedStructure{}}},
      // The record count is checked before anything inside a record.
      {"Package: a\nno colon\n\nb: 1\n\nc: 2\n", {UnformattedReason::RecordCount{3}}},
      {"Package : a\nPackage: b\n", {UnformattedReason::WhitespaceBeforeColon{"Package"}}},
      {"Encoding: latin1\nPackage: a\nPackage: b\n",
       {UnformattedReason::DuplicateField{"Package"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    const PlanResult plan = plan_of(c.input);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), c.reason);
  }
}

TEST(DescriptionPlan, RejectsATreeThatIsNotADcfRoot) {
  const cst::ParseResult parsed = dcf::parser::parse(std::string_view("Package: a\n"));
  // The record is a node below the root, which plan_of could never pass on. Such a caller's
  // mistake throws instead of coming back as a reason for leaving the file alone.
  const cst::CstNode record = dcf::dcf_document(parsed).first_child_node();
  EXPECT_THROW((void)build_plan(record), InvariantError);
}

// Names match with their case: "package" gets the same {1, 0} as Encoding and Roxygen. That pair
// alone does not order those names among themselves.
TEST(DescriptionPlan, FieldOrder) {
  // Legend: a name, its group and position.
  const struct {
    std::string_view name;
    FieldOrder order;
  } cases[] = {
      {"Type", {0, 0}},     {"Authors@R", {0, 5}},       {"Remotes", {0, 19}},
      {"Collate", {2, 0}},  {"Collate.windows", {2, 1}}, {"Collate.unix", {2, 2}},
      {"Encoding", {1, 0}}, {"Roxygen", {1, 0}},         {"package", {1, 0}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(description_field_order(c.name), c.order) << c.name;
  }
}

// Letter case counts only as a tie-break: "a" precedes "B", but between "A" and "a" the capital
// goes first. "R6" precedes "rlang" because '6' sorts before 'l', and a prefix precedes the longer
// entry. Equal entries must give false, since a sort needs a strict ordering.
TEST(DescriptionPlan, DependencyEntryOrder) {
  // Legend: two entries, and whether the first sorts before the second.
  const struct {
    std::string_view a;
    std::string_view b;
    bool less;
  } cases[] = {
      {"A", "a", true},
      {"a", "A", false},
      {"a", "B", true},
      {"B", "a", false},
      {"dplyr", "dplyr (>= 1.0)", true},
      {"R6", "rlang", true},
      {"Rcpp", "RcppArmadillo", true},
      {"x", "x", false},
      {"zoo", "Zoo", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(dependency_entry_less(c.a, c.b), c.less) << c.a << " vs " << c.b;
  }
  // These are the fields whose entries must stay as written, as Depends does in the worked
  // example; the name has to match in case.
  EXPECT_TRUE(is_order_significant("Depends"));
  EXPECT_TRUE(is_order_significant("LinkingTo"));
  EXPECT_FALSE(is_order_significant("Imports"));
  EXPECT_FALSE(is_order_significant("depends"));
}

TEST(DescriptionPlan, WhiteSpaceHelpers) {
  // U+00A0 and U+3000 are Unicode white space; U+00E9 is not.
  const std::string_view text = " a\t\xC2\xA0 b\n\xE3\x80\x80\xC3\xA9 ";
  // Stripping also removes the white space between words, and whole characters are tested, not
  // bytes: the two bytes of U+00E9 survive together.
  EXPECT_EQ(strip_whitespace(text), "ab\xC3\xA9");
  // A mixed run counts as one: tab, U+00A0 and space become a single space, as do the line end and
  // U+3000. Runs at either end vanish, so a blank text becomes empty.
  EXPECT_EQ(collapse_whitespace(text), "a b \xC3\xA9");
  EXPECT_EQ(collapse_whitespace(" \n\t"), "");
  EXPECT_EQ(strip_whitespace(""), "");
}

} // namespace
} // namespace orvex::formatter::description::plan
