// The DESCRIPTION features: where an offset stands in the dependency
// fields, and the hover, completion and inlay hints built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/ide/description_features.hpp"
#include "src/ide/description_fields.hpp"
#include "tests/support/description_index.hpp"

namespace orvex::ide {
namespace {

using testing::marked;
using testing::Marked;

// Plain strings let a whole list be compared with one expectation.
std::vector<std::string> names_of(const std::vector<SharedText> &names) {
  std::vector<std::string> out;
  for (const SharedText &name : names) {
    out.emplace_back(name.view());
  }
  return out;
}

// One text with a `|` at the cursor and what the locator must find there. The defaults fit the
// cases without a context, which need only a name, a text and an absent prefix.
struct LocatorCase {
  const char *name;
  const char *text;
  // None: no context.
  std::optional<std::string> prefix;
  // True when the cursor is in a name or right at its end, false when a new name would start
  // there.
  bool in_entry = false;
  // The name span as text; empty when it ends at the offset.
  std::string span_text;
};

TEST(DescriptionFieldLocator, FindsPackageNamePositions) {
  // An absent prefix and an empty one mean different things: with the first no name can stand at
  // the cursor, with the second a new one can begin. So "dplyr, |" has an empty prefix, while the
  // place after "(>= 1.0)" has none until a comma ends the entry. A field without a value takes a
  // name right after its colon, even without a blank. Continuation lines belong to their field,
  // but a comment line between them gives no context.
  const LocatorCase cases[] = {
      {"inside a name", "Package: p\nImports: dpl|yr, rlang\n", "dpl", true, "dplyr"},
      {"at the end of a name", "Imports: dplyr|\n", "dplyr", true, "dplyr"},
      {"after a comma and a blank", "Imports: dplyr, |\n", "", false, ""},
      {"inside a constraint", "Imports: rlang (>= 1.|0)\n", std::nullopt, false, ""},
      {"after a constraint", "Imports: rlang (>= 1.0)|, cli\n", std::nullopt, false, ""},
      {"between name and constraint", "Imports: rlang |(>= 1.0)\n", std::nullopt, false, ""},
      {"on the field name", "Impo|rts: rlang\n", std::nullopt, false, ""},
      {"before the colon", "Imports|: rlang\n", std::nullopt, false, ""},
      {"in a Title", "Title: Some |Thing\n", std::nullopt, false, ""},
      {"in a Description", "Description: uses dp|lyr\n", std::nullopt, false, ""},
      {"on a continuation line", "Imports: dplyr,\n    rlang,\n    gg|\n", "gg", true, "gg"},
      // A line of blanks alone ends the record.
      {"on a blank line below a field", "Imports: dplyr,\n    rlang,\n    |\n", std::nullopt, false,
       ""},
      {"after a comma on a continuation line", "Imports: dplyr,\n    rlang, |\n", "", false, ""},
      {"on a comment line", "Imports: dplyr,\n# a no|te\n    rlang\n", std::nullopt, false, ""},
      {"field without a value", "Imports:|\nSuggests: cli\n", "", false, ""},
      {"next line after a full field", "Imports: dplyr\n|Suggests: cli\n", std::nullopt, false, ""},
      {"below a Depends with a constraint",
       "Package: p\nDepends: R (>= 4.1)\nImports: t|oy (>= 0.5), stats\n", "t", true, "toy"},
      {"in Depends", "Depends: R (>= 4.1), meth|\n", "meth", true, "meth"},
      {"in LinkingTo of a second record", "Package: a\n\nLinkingTo: Rc|pp\n", "Rc", true, "Rcpp"},
  };
  for (const LocatorCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Marked at = marked(c.text);
    const std::optional<DescriptionFieldContext> context = description_field_at(at.text, at.offset);
    // Nothing but the absence can be checked here, as there is no context to read a span from.
    if (!c.prefix) {
      EXPECT_FALSE(context.has_value());
      continue;
    }
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->prefix, *c.prefix);
    EXPECT_EQ(context->in_entry, c.in_entry);
    // The prefix ends at the cursor but the span runs to the end of the name: "dpl|yr" has the
    // prefix "dpl" and the span "dplyr".
    EXPECT_EQ(at.text.substr(context->start, context->end - context->start), c.span_text);
    // Outside an entry the span text is empty, so with this check both ends of the span lie at the
    // cursor and a new name is inserted there.
    if (!c.in_entry) {
      EXPECT_EQ(context->end, at.offset);
    }
  }
}

TEST(DescriptionFieldLocator, DeclaredPackagesLeaveOutTheEntryUnderTheCursor) {
  const Marked at = marked("Depends: R\nImports: dpl|yr, rlang\nSuggests: dplyr, testthat\n");
  const std::optional<DescriptionFieldContext> context = description_field_at(at.text, at.offset);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->field_name.view(), "Imports");
  // Only the entry under the cursor is left out, not its name: the dplyr of Suggests stays in the
  // list. The names follow the order of the text across all the fields, with R from Depends first.
  EXPECT_EQ(names_of(context->declared_packages),
            (std::vector<std::string>{"R", "rlang", "dplyr", "testthat"}));
}

TEST(DescriptionHover, ShowsVersionAndTitleOfAnInstalledPackage) {
  const auto index = testing::description_test_index();
  const Marked at = marked("Depends: R (>= 4.1)\nImports: dp|lyr (>= 1.0), notthere\n");
  const std::optional<HoverHelp> hover = description_hover(at.text, at.offset, *index);
  ASSERT_TRUE(hover.has_value());
  // Version and title are those of the index; the constraint "(>= 1.0)" in the text has no part in
  // the hover.
  EXPECT_EQ(hover->markdown, "**`dplyr`** 1.1.4\n\nA Grammar of Data Manipulation");
  // Line 1, columns 9 to 14.
  EXPECT_EQ(hover->range, (cst::TextSpan{29, 34}));

  // Three places without a hover: R in Depends, the version inside a constraint, and a package
  // name that is not installed.
  for (const std::uint32_t miss : {
           static_cast<std::uint32_t>(at.text.find('R')),
           static_cast<std::uint32_t>(at.text.find("1.0")),
           static_cast<std::uint32_t>(at.text.find("notthere") + 2),
       }) {
    SCOPED_TRACE(miss);
    EXPECT_FALSE(description_hover(at.text, miss, *index).has_value());
  }
}

std::vector<std::string> labels_of(const DescriptionCompletion &list) {
  std::vector<std::string> out;
  for (const DescriptionCompletionItem &item : list.items) {
    out.push_back(item.label);
  }
  return out;
}

// The result points into the list passed in, so the list must outlive it; null stands for a label
// that is not there.
const DescriptionCompletionItem *item_named(const DescriptionCompletion &list,
                                            std::string_view label) {
  for (const DescriptionCompletionItem &item : list.items) {
    if (item.label == label) {
      return &item;
    }
  }
  return nullptr;
}

TEST(DescriptionCompletion, RanksSourcesAndLeavesOutDeclaredPackages) {
  const auto index = testing::description_test_index();
  // rlang is in both the remote list and the index, so it shows which source wins; dplyrx is
  // remote only.
  const rindex::RemoteExports remote(rindex::RemoteExports::Lists{{"dplyrx", {}}, {"rlang", {}}});
  const Marked at = marked("Imports: |\nSuggests: cli\n");
  const std::optional<DescriptionCompletion> list =
      description_completion(at.text, at.offset, *index, &remote);
  ASSERT_TRUE(list.has_value());
  EXPECT_FALSE(list->is_incomplete);
  const std::vector<std::string> labels = labels_of(*list);
  // Sorted labels are needed for the next check as well, which compares neighbours only.
  EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
  EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end());
  // Imports does not offer R, and cli is already declared in Suggests.
  EXPECT_EQ(item_named(*list, "R"), nullptr);
  EXPECT_EQ(item_named(*list, "cli"), nullptr);

  const DescriptionCompletionItem *dplyr = item_named(*list, "dplyr");
  ASSERT_NE(dplyr, nullptr);
  EXPECT_EQ(dplyr->sort_text, "0dplyr");
  EXPECT_EQ(dplyr->kind, CompletionKind::Module);
  // The detail starts with a blank, which sets the version apart from the label it follows.
  EXPECT_EQ(dplyr->detail, " 1.1.4");
  EXPECT_EQ(dplyr->description, "A Grammar of Data Manipulation");
  // rlang is installed and remote: the installed one wins, without a title
  // since its index was never loaded.
  const DescriptionCompletionItem *rlang = item_named(*list, "rlang");
  ASSERT_NE(rlang, nullptr);
  EXPECT_EQ(rlang->sort_text, "0rlang");
  EXPECT_EQ(rlang->detail, " 1.1.0");
  EXPECT_EQ(rlang->description, "installed");
  const DescriptionCompletionItem *stats = item_named(*list, "stats");
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->sort_text, "0stats");
  // tools is not in the index and comes from the base R names, so it has no version and ranks
  // below the installed stats.
  const DescriptionCompletionItem *tools = item_named(*list, "tools");
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->sort_text, "1tools");
  EXPECT_EQ(tools->detail, std::nullopt);
  EXPECT_EQ(tools->description, "base R");
  const DescriptionCompletionItem *remote_only = item_named(*list, "dplyrx");
  ASSERT_NE(remote_only, nullptr);
  EXPECT_EQ(remote_only->sort_text, "3dplyrx");
  EXPECT_EQ(remote_only->detail, std::nullopt);
  EXPECT_EQ(remote_only->description, "remote");
}

TEST(DescriptionCompletion, EditsTheWholeNameAndOffersROnlyInDepends) {
  const auto index = testing::description_test_index();
  {
    const Marked at = marked("Imports: dpl|yr\n");
    const std::optional<DescriptionCompletion> list =
        description_completion(at.text, at.offset, *index, nullptr);
    ASSERT_TRUE(list.has_value());
    // The span runs from 9 to 14, over the whole name and not just the typed "dpl".
    EXPECT_EQ(list->replace, (cst::TextSpan{9, 14}));
    const DescriptionCompletionItem *dplyr = item_named(*list, "dplyr");
    ASSERT_NE(dplyr, nullptr);
    EXPECT_EQ(dplyr->data, (CompletionData{CompletionData::Tag::Package, "", "dplyr"}));
  }
  {
    // Without a remote list (null) the installed and base names are still offered, and Depends
    // adds R to them.
    const Marked at = marked("Depends: |\n");
    const std::optional<DescriptionCompletion> list =
        description_completion(at.text, at.offset, *index, nullptr);
    ASSERT_TRUE(list.has_value());
    const DescriptionCompletionItem *r = item_named(*list, "R");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sort_text, "0R");
    EXPECT_EQ(r->detail, std::nullopt);
    EXPECT_EQ(r->description, "installed");
  }
  {
    // The cursor is in the version of a constraint, where the locator finds no context, so there
    // is no list.
    const Marked at = marked("Imports: rlang (>= |1.0)\n");
    EXPECT_FALSE(description_completion(at.text, at.offset, *index, nullptr).has_value());
  }
}

TEST(DescriptionInlayHints, FollowEachInstalledEntryEndingInTheRange) {
  const auto index = testing::description_test_index();
  const std::string text = "Depends: R (>= 4.1)\nImports: dplyr (>= 1.0), gone\nSuggests: dplyr\n";
  const std::vector<DescriptionInlayHint> all =
      description_inlay_hints(text, 0, static_cast<std::uint32_t>(text.size()), *index);
  // Of the five entries only the two dplyr ones get a hint: R and gone have no installed version.
  // Both are indexed below, so their number has to be right first.
  ASSERT_EQ(all.size(), 2U);
  // Line 1, column 23: after the constraint.
  EXPECT_EQ(all[0].offset, 43U);
  // The label is the bare version, without the leading blank of a completion detail.
  EXPECT_EQ(all[0].label, "1.1.4");
  EXPECT_EQ(all[0].tooltip_markdown, "**`dplyr`** 1.1.4\n\nA Grammar of Data Manipulation");
  // Line 2, column 15.
  EXPECT_EQ(all[1].offset, 65U);

  // The range now starts at offset 50. The first dplyr entry ends at 43 and drops out; the second
  // ends at 65, within the 66 characters of the text, and stays.
  const auto third_line = static_cast<std::uint32_t>(text.find("Suggests"));
  const std::vector<DescriptionInlayHint> part =
      description_inlay_hints(text, third_line, static_cast<std::uint32_t>(text.size()), *index);
  ASSERT_EQ(part.size(), 1U);
  EXPECT_EQ(part[0].offset, 65U);
}

} // namespace
} // namespace orvex::ide
