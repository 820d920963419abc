// The DESCRIPTION features: where an offset stands in the dependency
// fields, and the hover, completion and inlay hints built on it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lsp/description/field_locator.hpp"
#include "src/lsp/description/package_features.hpp"
#include "src/text/buffer.hpp"

namespace orvex::lsp::description {
namespace {

using transport::Json;

// The text with the "|" taken out, and the offset where it stood.
struct Marked {
  std::string text;
  std::uint32_t offset = 0;
};

// Builds a test's input from one literal by joining what stands before the bar to what follows it,
// so the bar's index is also the offset in the joined text: `Imports: dpl|yr` becomes `Imports:
// dplyr` with offset 12.
Marked marked(std::string_view with_bar) {
  // Every literal must hold a bar; one without it fails the test here. Just the first is taken
  // out, so a second would stay in the text.
  const std::size_t bar = with_bar.find('|');
  EXPECT_NE(bar, std::string_view::npos);
  std::string text(with_bar.substr(0, bar));
  text += with_bar.substr(bar + 1);
  return Marked{text, static_cast<std::uint32_t>(bar)};
}

// Keeps order and duplicates, so a comparison with a literal list checks both.
std::vector<std::string> names_of(const std::vector<SharedText> &names) {
  std::vector<std::string> out;
  for (const SharedText &name : names) {
    out.emplace_back(name.view());
  }
  return out;
}

struct LocatorCase {
  const char *name;
  // Holds the bar, and goes through `marked` before the locator sees it.
  const char *text;
  // None: no context.
  std::optional<std::string> prefix;
  // True when the offset touches a name already typed, its end included; false where a new name
  // would begin, as after a comma.
  bool in_entry = false;
  // The name span as text; empty when it ends at the offset.
  std::string span_text;
};

TEST(DescriptionFieldLocator, FindsPackageNamePositions) {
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
    const std::optional<DescriptionFieldContext> context = field_at_offset(at.text, at.offset);
    // An unset prefix makes this a case without context, so the remaining fields of the case say
    // nothing and are skipped.
    if (!c.prefix) {
      EXPECT_FALSE(context.has_value());
      continue;
    }
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->prefix, *c.prefix);
    EXPECT_EQ(context->in_entry, c.in_entry);
    // The span covers the whole name although the prefix stops at the offset. In the first case
    // the offset is 23, the prefix is `dpl`, and the span runs from 20 to 25, which reads `dplyr`.
    EXPECT_EQ(at.text.substr(context->start, context->end - context->start), c.span_text);
    // An empty span reads as an empty string wherever it lies, so its place needs a check of its
    // own: for `Imports: dplyr, |` both ends have to be 16.
    if (!c.in_entry) {
      EXPECT_EQ(context->end, at.offset);
    }
  }
}

// The entry is left out by its position, not by its name: the `dplyr` under the cursor in Imports
// is dropped, while the one in Suggests still counts as declared.
TEST(DescriptionFieldLocator, DeclaredPackagesLeaveOutTheEntryUnderTheCursor) {
  const Marked at = marked("Depends: R\nImports: dpl|yr, rlang\nSuggests: dplyr, testthat\n");
  const std::optional<DescriptionFieldContext> context = field_at_offset(at.text, at.offset);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->field_name.view(), "Imports");
  // The list gathers the packages of all three fields in the order of the text, not just those of
  // the field that holds the cursor.
  EXPECT_EQ(names_of(context->declared_packages),
            (std::vector<std::string>{"R", "rlang", "dplyr", "testthat"}));
}

// An index in memory: dplyr (loaded, with a title), rlang (summary only).
std::shared_ptr<rindex::InstalledIndex> test_index() {
  auto index = std::make_shared<rindex::InstalledIndex>();
  auto [dplyr, inserted] = index->packages.try_emplace("dplyr", SharedText("1.1.4"));
  // Sets the full index up front, which is where the title comes from. The two packages below get
  // a version and no full index, so they have no title to show.
  dplyr->second.full_index.get_or_init([] {
    rindex::PackageIndex package;
    package.package = SharedText("dplyr");
    package.version = SharedText("1.1.4");
    package.title = SharedText("A Grammar of Data Manipulation");
    return std::optional(std::move(package));
  });
  index->packages.try_emplace("rlang", SharedText("1.1.0"));
  index->packages.try_emplace("stats", SharedText("4.3.1"));
  return index;
}

// Owns the text that `view` points into, so a document has to outlive each view taken from it; the
// tests keep it in a local variable for that reason.
struct Document {
  explicit Document(std::string text) : buffer(*text::TextBuffer::create(std::move(text))) {}
  [[nodiscard]] DescriptionText
  view(text::PositionEncoding encoding = text::PositionEncoding::Utf16) const {
    return DescriptionText{buffer.text().view(), buffer.index(), encoding};
  }
  text::TextBuffer buffer;
};

TEST(DescriptionHover, ShowsVersionAndTitleOfAnInstalledPackage) {
  const auto index = test_index();
  const Marked at = marked("Depends: R (>= 4.1)\nImports: dp|lyr (>= 1.0), notthere\n");
  const Document document(at.text);
  const std::optional<protocol::Hover> hover =
      description::hover(document.view(), at.offset, *index);
  ASSERT_TRUE(hover.has_value());
  EXPECT_EQ(hover->contents.value, "**`dplyr`** 1.1.4\n\nA Grammar of Data Manipulation");
  ASSERT_TRUE(hover->range.has_value());
  EXPECT_EQ(hover->range->start, (protocol::Position{1, 9}));
  EXPECT_EQ(hover->range->end, (protocol::Position{1, 14}));

  // Three ways to get no hover from the same text: the `R` of Depends, which the test index lacks,
  // an offset inside a version constraint, and a name that is not installed.
  for (const std::uint32_t miss : {
           static_cast<std::uint32_t>(at.text.find('R')),
           static_cast<std::uint32_t>(at.text.find("1.0")),
           static_cast<std::uint32_t>(at.text.find("notthere") + 2),
       }) {
    SCOPED_TRACE(miss);
    EXPECT_FALSE(description::hover(document.view(), miss, *index).has_value());
  }
}

// Keeps the order of the list, since the caller checks the sorting too.
std::vector<std::string> labels_of(const Json &list) {
  std::vector<std::string> out;
  for (const Json &item : list.at("items")) {
    out.push_back(item.at("label").get<std::string>());
  }
  return out;
}

// The pointer leads into `list` and lives no longer than it. Null means that no item has the
// label, which some tests expect and others rule out before they read the item.
const Json *item_named(const Json &list, std::string_view label) {
  for (const Json &item : list.at("items")) {
    if (item.at("label") == label) {
      return &item;
    }
  }
  return nullptr;
}

TEST(DescriptionCompletion, RanksSourcesAndLeavesOutDeclaredPackages) {
  const auto index = test_index();
  // One name is known to the remote alone and the other is installed as well, so the list has to
  // merge two sources without repeating `rlang`.
  const rindex::RemoteExports remote(rindex::RemoteExports::Lists{{"dplyrx", {}}, {"rlang", {}}});
  const Marked at = marked("Imports: |\nSuggests: cli\n");
  const Document document(at.text);
  const Json list = completion(document.view(), at.offset, *index, &remote);
  EXPECT_EQ(list.at("isIncomplete"), false);
  const std::vector<std::string> labels = labels_of(list);
  EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
  // Comparing neighbours is enough to rule out duplicates because the labels were just found to be
  // sorted.
  EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end());
  EXPECT_EQ(item_named(list, "R"), nullptr);
  EXPECT_EQ(item_named(list, "cli"), nullptr);

  const Json *dplyr = item_named(list, "dplyr");
  ASSERT_NE(dplyr, nullptr);
  // The sort text is a rank digit followed by the name: 0 for installed, 1 for base R packages
  // that the index lacks, 3 for remote ones. A client that sorts by it puts `1tools` ahead of
  // `3dplyrx`, although the labels sort the other way round.
  EXPECT_EQ(dplyr->at("sortText"), "0dplyr");
  EXPECT_EQ(dplyr->at("kind"), 9);
  EXPECT_EQ(dplyr->at("filterText"), "dplyr");
  // The detail starts with a blank because clients draw it directly behind the label.
  EXPECT_EQ(dplyr->at("labelDetails"),
            (Json{{"detail", " 1.1.4"}, {"description", "A Grammar of Data Manipulation"}}));
  // rlang is installed and remote: the installed one wins, without a title
  // since its index was never loaded.
  const Json *rlang = item_named(list, "rlang");
  ASSERT_NE(rlang, nullptr);
  EXPECT_EQ(rlang->at("sortText"), "0rlang");
  EXPECT_EQ(rlang->at("labelDetails"), (Json{{"detail", " 1.1.0"}, {"description", "installed"}}));
  // `stats` belongs to base R but is in the index too, and the installed rank wins. `tools` below
  // is missing from the index and falls to the base R rank.
  const Json *stats = item_named(list, "stats");
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->at("sortText"), "0stats");
  const Json *tools = item_named(list, "tools");
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->at("sortText"), "1tools");
  EXPECT_EQ(tools->at("labelDetails"), (Json{{"description", "base R"}}));
  const Json *remote_only = item_named(list, "dplyrx");
  ASSERT_NE(remote_only, nullptr);
  EXPECT_EQ(remote_only->at("sortText"), "3dplyrx");
  EXPECT_EQ(remote_only->at("labelDetails"), (Json{{"description", "remote"}}));
}

TEST(DescriptionCompletion, EditsTheWholeNameAndOffersROnlyInDepends) {
  const auto index = test_index();
  {
    const Marked at = marked("Imports: dpl|yr\n");
    const Document document(at.text);
    const Json list = completion(document.view(), at.offset, *index, nullptr);
    const Json *dplyr = item_named(list, "dplyr");
    ASSERT_NE(dplyr, nullptr);
    // The edit replaces columns 9 to 14, the whole name, although the cursor stands at 12. An edit
    // that stopped at the cursor would leave `yr` behind the inserted name.
    EXPECT_EQ(dplyr->at("textEdit"), (Json{{"range",
                                            {{"start", {{"line", 0}, {"character", 9}}},
                                             {"end", {{"line", 0}, {"character", 14}}}}},
                                           {"newText", "dplyr"}}));
    // The client hands this member back unchanged when it asks to resolve the item, so it has to
    // identify the package by itself.
    EXPECT_EQ(dplyr->at("data"), (Json{{"t", "Package"}, {"name", "dplyr"}}));
  }
  {
    const Marked at = marked("Depends: |\n");
    const Document document(at.text);
    const Json list = completion(document.view(), at.offset, *index, nullptr);
    // `R` is offered although the index has no such package, and therefore carries no version.
    const Json *r = item_named(list, "R");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->at("sortText"), "0R");
    EXPECT_EQ(r->at("labelDetails"), (Json{{"description", "installed"}}));
  }
  {
    const Marked at = marked("Imports: rlang (>= |1.0)\n");
    const Document document(at.text);
    // Without a field context the answer is JSON null, not a list with no items.
    EXPECT_TRUE(completion(document.view(), at.offset, *index, nullptr).is_null());
  }
}

TEST(DescriptionInlayHints, FollowEachInstalledEntryEndingInTheRange) {
  const auto index = test_index();
  const std::string text = "Depends: R (>= 4.1)\nImports: dplyr (>= 1.0), gone\nSuggests: dplyr\n";
  const Document document(text);
  const std::vector<protocol::InlayHint> all =
      inlay_hints(document.view(), 0, static_cast<std::uint32_t>(text.size()), *index);
  // `R` and `gone` are not in the index and get no hint, whereas `dplyr` gets one for each of its
  // two entries.
  ASSERT_EQ(all.size(), 2U);
  // The hint stands behind the constraint, not behind the name: 9 columns of field name, 5 of
  // `dplyr`, a blank and the 8 of `(>= 1.0)` make 23. The entry in Suggests has no constraint, so
  // its hint follows the name at 10 + 5 = 15.
  EXPECT_EQ(all[0].position, (protocol::Position{1, 23}));
  EXPECT_EQ(all[0].label, "1.1.4");
  EXPECT_TRUE(all[0].padding_left);
  EXPECT_EQ(all[0].tooltip.kind, protocol::MarkupKind::Markdown);
  EXPECT_EQ(all[0].tooltip.value, "**`dplyr`** 1.1.4\n\nA Grammar of Data Manipulation");
  EXPECT_EQ(all[1].position, (protocol::Position{2, 15}));

  // With the range starting at the third line, the entry in Imports ends before it and loses its
  // hint.
  const auto third_line = static_cast<std::uint32_t>(text.find("Suggests"));
  const std::vector<protocol::InlayHint> part =
      inlay_hints(document.view(), third_line, static_cast<std::uint32_t>(text.size()), *index);
  ASSERT_EQ(part.size(), 1U);
  EXPECT_EQ(part[0].position, (protocol::Position{2, 15}));
}

} // namespace
} // namespace orvex::lsp::description
