// Where an offset stands in the dependency fields of a DESCRIPTION file:
// the context that its hover, completion and inlay hints are built on
// (their tests are in the files of those features).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/ide/description_fields.hpp"
#include "tests/support/annotations.hpp"

namespace orvex::ide {
namespace {

using orvex::testing::Annotations;

// Copies each view into a string of its own, keeping order and duplicates, so that the result can
// be compared with a plain list of strings.
std::vector<std::string> names_of(const std::vector<SharedText> &names) {
  std::vector<std::string> out;
  for (const SharedText &name : names) {
    out.emplace_back(name.view());
  }
  return out;
}

struct LocatorCase {
  const char *name;
  const char *text;
  // None: no context.
  std::optional<std::string> prefix;
  // True when the offset touches the characters of a name, its end included. False together with a
  // prefix means an empty place where a name could be typed. It is not read for a case without a
  // context.
  bool in_entry = false;
  // The name span as text; empty when it ends at the offset.
  std::string span_text;
};

TEST(DescriptionFieldLocator, FindsPackageNamePositions) {
  const LocatorCase cases[] = {
      {"inside a name", "Package: p\nImports: dpl^yr, rlang\n", "dpl", true, "dplyr"},
      {"at the end of a name", "Imports: dplyr^\n", "dplyr", true, "dplyr"},
      {"after a comma and a blank", "Imports: dplyr, ^\n", "", false, ""},
      {"inside a constraint", "Imports: rlang (>= 1.^0)\n", std::nullopt, false, ""},
      {"after a constraint", "Imports: rlang (>= 1.0)^, cli\n", std::nullopt, false, ""},
      {"between name and constraint", "Imports: rlang ^(>= 1.0)\n", std::nullopt, false, ""},
      {"on the field name", "Impo^rts: rlang\n", std::nullopt, false, ""},
      {"before the colon", "Imports^: rlang\n", std::nullopt, false, ""},
      {"in a Title", "Title: Some ^Thing\n", std::nullopt, false, ""},
      {"in a Description", "Description: uses dp^lyr\n", std::nullopt, false, ""},
      {"on a continuation line", "Imports: dplyr,\n    rlang,\n    gg^\n", "gg", true, "gg"},
      // A line of blanks alone ends the record.
      {"on a blank line below a field", "Imports: dplyr,\n    rlang,\n    ^\n", std::nullopt, false,
       ""},
      {"after a comma on a continuation line", "Imports: dplyr,\n    rlang, ^\n", "", false, ""},
      {"on a comment line", "Imports: dplyr,\n# a no^te\n    rlang\n", std::nullopt, false, ""},
      {"field without a value", "Imports:^\nSuggests: cli\n", "", false, ""},
      {"next line after a full field", "Imports: dplyr\n^Suggests: cli\n", std::nullopt, false, ""},
      {"below a Depends with a constraint",
       "Package: p\nDepends: R (>= 4.1)\nImports: t^oy (>= 0.5), stats\n", "t", true, "toy"},
      {"in Depends", "Depends: R (>= 4.1), meth^\n", "meth", true, "meth"},
      {"in LinkingTo of a second record", "Package: a\n\nLinkingTo: Rc^pp\n", "Rc", true, "Rcpp"},
  };
  for (const LocatorCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Annotations at(c.text);
    const std::optional<DescriptionFieldContext> context =
        description_field_at(at.code(), at.point());
    // No prefix and an empty prefix are different answers: without one there must be no context at
    // all, while "" stands for a context in which nothing has been typed yet. The `continue` keeps
    // the checks below from reading an empty optional.
    if (!c.prefix) {
      EXPECT_FALSE(context.has_value());
      continue;
    }
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->prefix, *c.prefix);
    EXPECT_EQ(context->in_entry, c.in_entry);
    // The span is in byte offsets of the text without its mark and covers the whole name, not just
    // the part before the cursor. In the first case `dplyr` starts at 20 and the cursor is at 23,
    // so the prefix is "dpl" but the span is 20 to 25.
    EXPECT_EQ(at.code().substr(context->start, context->end - context->start), c.span_text);
    // Without a name under the cursor the span must not reach past the offset, or it would take in
    // text that belongs to something else.
    if (!c.in_entry) {
      EXPECT_EQ(context->end, at.point());
    }
  }
}

TEST(DescriptionFieldLocator, DeclaredPackagesLeaveOutTheEntryUnderTheCursor) {
  // The text names `dplyr` twice, once under the cursor and once in Suggests. Only the first is
  // left out, so the omission goes by position and not by name.
  const Annotations at("Depends: R\nImports: dpl^yr, rlang\nSuggests: dplyr, testthat\n");
  const std::optional<DescriptionFieldContext> context =
      description_field_at(at.code(), at.point());
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->field_name.view(), "Imports");
  // The list runs through the fields in text order, and `R` counts as an entry like the others.
  EXPECT_EQ(names_of(context->declared_packages),
            (std::vector<std::string>{"R", "rlang", "dplyr", "testthat"}));
}

} // namespace
} // namespace orvex::ide
