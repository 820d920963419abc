// Hover over one R text and a small package index: the name under the
// cursor, which name means which help, and the exact Markdown; the installed
// base package's primitives, which have a signature and a hover; and the
// entries of a DESCRIPTION file.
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
#include "src/ide/description_features.hpp"
#include "src/ide/help.hpp"
#include "src/ide/name_at.hpp"
#include "src/ide/signature_help.hpp"
#include "src/rindex/harvest.hpp"
#include "src/semantic/builder.hpp"
#include "tests/ide/help_fixture.hpp"
#include "tests/quillon/installed_packages.hpp"
#include "tests/support/annotations.hpp"
#include "tests/support/description_index.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::ide {
namespace {

using orvex::testing::Annotations;
using testing::Parsed;

// A cursor at the end of a name still counts as on it: in x+y, offset 1 lies between x and the
// operator and gives x. In "1 + 2" the same offset touches no name, so there is none.
TEST(NameAtTest, ReadsTheNameUnderTheCursor) {
  struct Case {
    const char *text;
    std::uint32_t offset;
    std::optional<NameReference> expected;
  };
  // For pkg::name the side matters. In stats::sd(x), offset 8 is in sd and gives both parts with
  // the span 7 to 9, which leaves out the prefix, while offset 2 is in stats and gives that word
  // as a bare name.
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

// The order is the signature in a fenced block, the qualified name with its kind, the title, the
// description and the arguments. The escapes are the UTF-8 bytes of a middle dot and of an em
// dash. The dots of the signature get no line in the argument list.
constexpr std::string_view kMedianHover =
    "```r\nmedian(x, na.rm = FALSE, ...)\n```\n"
    "`stats::median` \xc2\xb7 function\n\n**Median Value**\n\nCompute the sample median."
    "\n\n**Arguments**\n\n- `x` \xe2\x80\x94 an object\n- `na.rm` \xe2\x80\x94 remove NAs?";

// A bare name gets package help only if neither the file nor the workspace defines it and an
// attached package exports it. Writing pkg::name skips those checks, so stats::median has its
// hover even after median <- 1.
TEST(HoverTest, ShowsPackageHelpOnlyForNamesThatAreNotTheUsers) {
  struct Case {
    const char *name;
    const char *text; // `^` marks the cursor
    std::vector<std::string> workspace;
    std::optional<std::string> markdown;
  };
  // Pieces of help that are absent are left out rather than shown empty: sd has formals but no
  // help page and ends after its kind line, and iris has neither and is that line alone.
  const Case cases[] = {
      {"help with usage", "^median(1:3)", {}, std::string(kMedianHover)},
      {"formals, no help",
       "stats::^sd(x)",
       {},
       "```r\nsd(x, na.rm = FALSE)\n```\n`stats::sd` \xc2\xb7 function"},
      {"data without help or formals", "datasets::^iris", {}, "`datasets::iris` \xc2\xb7 data"},
      {"title only, kind other", "toy::^thing", {}, "`toy::thing` \xc2\xb7 object\n\n**A Thing**"},
      {"backquoted name", "^`median`(1)", {}, std::string(kMedianHover)},
      {"the package part of pkg::name", "^stats::sd(x)", {}, std::nullopt},
      {"a name the file binds", "c <- 1; ^c", {}, std::nullopt},
      {"a parameter", "f <- function(^mean) mean", {}, std::nullopt},
      {"a name the workspace defines", "^median(1)", {"median"}, std::nullopt},
      {"namespaced despite a binding",
       "median <- 1; stats::^median",
       {},
       std::string(kMedianHover)},
      {"two attached packages: the last",
       "library(one); library(two); ^dup(1)",
       {},
       "```r\ndup(b)\n```\n`two::dup` \xc2\xb7 function"},
      {"not attached", "^dup(1)", {}, std::nullopt},
      {"unknown", "^nothing_here(1)", {}, std::nullopt},
  };
  for (const Case &c : cases) {
    const Parsed parsed(c.text, c.workspace);
    const std::optional<HoverHelp> hover = hover_for_call(parsed.context(), parsed.cursor());
    // A mismatch has to end the test here, since the comparison below dereferences the expected
    // Markdown whenever a hover came back.
    ASSERT_EQ(hover.has_value(), c.markdown.has_value()) << c.name;
    if (hover) {
      EXPECT_EQ(hover->markdown, *c.markdown) << c.name;
    }
  }
}

// The name median starts at offset 12, after "y <- stats::", and ends at 18. The hover range
// leaves out both the package prefix and the parentheses.
TEST(HoverTest, RangeCoversTheNameTokenOnly) {
  const Parsed parsed("y <- stats::med^ian(x)");
  const auto hover = hover_for_call(parsed.context(), parsed.cursor());
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->range, (cst::TextSpan{12, 18}));
}

// The index of the installed base package, harvested with its help.
std::shared_ptr<const rindex::InstalledIndex> installed_base_index() {
  const std::map<std::string, std::filesystem::path> packages = test::installed_packages();
  auto index = std::make_shared<rindex::InstalledIndex>();
  // This helper returns a value, so it cannot use the ASSERT macros, which return from a void
  // function. It records the failure and hands back an index without packages, and the test then
  // fails on its first lookup.
  if (!packages.contains("base")) {
    ADD_FAILURE() << "base is not installed";
    return index;
  }
  auto base = rindex::harvest_package(Path(packages.at("base").string()), true, 0, {});
  if (!base) {
    ADD_FAILURE() << base.error().to_string();
    return index;
  }
  // The version is copied into the map key's slot before the next statement moves the harvested
  // package away; the other way round it would be read from a moved-from object.
  auto [slot, inserted] = index->packages.try_emplace("base", base->version);
  // The package is stored up front as the slot's full index, so the lookups of the test find it
  // already there. The lambda moves out of base, which must not be used afterwards.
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
      {"length(^1:3)", "length(x)", "x"},
      {"seq_len(^3)", "seq_len(length.out)", "length.out"},
      {"on.exit(^close(con))", "on.exit(expr = NULL, add = FALSE, after = TRUE)", "add"},
      {"sum(^1, 2)", "sum(..., na.rm = FALSE)", "na.rm"},
  };
  for (const auto &c : cases) {
    Parsed parsed(c.text);
    // Replaces the small index of the fixture with the one harvested from the real installation;
    // the context made below has to see this one.
    parsed.index = index;
    const auto help = signature_help_at_offset(parsed.context(), parsed.cursor());
    ASSERT_TRUE(help) << c.text;
    EXPECT_EQ(help->label, c.label) << c.text;
    EXPECT_TRUE(std::any_of(help->parameters.begin(), help->parameters.end(),
                            [&](const SignatureParameter &parameter) {
                              // Parameters are stored as offsets into the label, so the slice is
                              // checked and not a name. It may include the default, as in "add =
                              // FALSE", which is why a prefix is compared.
                              return help->label
                                         .substr(parameter.start, parameter.end - parameter.start)
                                         .starts_with(c.documented) &&
                                     parameter.documentation.has_value();
                            }))
        << c.text;
    // Offset 1 lies inside the function name in each of these texts, the shortest being sum, so
    // the hover is asked for the function and not for its argument.
    const std::optional<HoverHelp> hover = hover_for_call(parsed.context(), 1);
    ASSERT_TRUE(hover) << c.text;
    // The bare function name is the label up to its opening parenthesis: "sum(..., na.rm = FALSE)"
    // gives sum.
    const std::string name = std::string(c.label).substr(0, std::string(c.label).find('('));
    EXPECT_TRUE(hover->markdown.starts_with("```r\n")) << hover->markdown;
    EXPECT_NE(hover->markdown.find(name + "("), std::string::npos) << hover->markdown;
    EXPECT_NE(hover->markdown.find("`base::" + name + "` \u00b7 function"), std::string::npos)
        << hover->markdown;
    // A percent sign starts a comment in R's help format, so a line beginning with one would mean
    // that help source had leaked into the Markdown.
    EXPECT_EQ(hover->markdown.find("\n%"), std::string::npos) << hover->markdown;
  }
}

TEST(DescriptionHover, ShowsVersionAndTitleOfAnInstalledPackage) {
  const auto index = orvex::testing::description_test_index();
  // `^` is on the entry hovered; the named points are where no hover is.
  const Annotations at(
      "Depends: $r^R (>= 4.1)\nImports: dp^lyr (>= $version^1.0), no$unknown^tthere\n");
  // The cursor stands in the middle of dplyr, yet the range must cover the whole name: the first
  // line takes 20 bytes and "Imports: " another 9, hence 29 to 34.
  const std::optional<HoverHelp> hover = description_hover(at.code(), at.point(), *index);
  ASSERT_TRUE(hover.has_value());
  EXPECT_EQ(hover->markdown, "**`dplyr`** 1.1.4\n\nA Grammar of Data Manipulation");
  // Line 1, columns 9 to 14.
  EXPECT_EQ(hover->range, (cst::TextSpan{29, 34}));

  // The three misses differ: R itself, which is no package, a version inside a constraint, and a
  // package name the index does not hold.
  for (const char *miss : {"r", "version", "unknown"}) {
    SCOPED_TRACE(miss);
    EXPECT_FALSE(description_hover(at.code(), at.point(miss), *index).has_value());
  }
}

} // namespace
} // namespace orvex::ide
