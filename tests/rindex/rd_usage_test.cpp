// The `\usage` section as R's text help prints it: method macros become a
// comment line and the generic's call, the dots and `\R` their text, and
// comments go.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/rd_usage.hpp"
#include "tests/rindex/rd_help_support.hpp"

namespace orvex::rindex {
namespace {

using namespace orvex::rindex::test;

/// `\method{generic}{signature}`, or the same under another macro tag.
Node method(const std::string &generic, const std::string &signature,
            const std::string &tag = "\\method") {
  // Both arguments are untagged groups, the form macro arguments take. The signature is one text
  // even when it names several classes, as in "myClass,ANY".
  return tagged(tag, {group({text(generic)}), group({text(signature)})});
}

Node dots() { return tagged("\\dots", {}); }

// The document is local and gone when the caller reads the result, so the usage must own its text.
std::optional<RenderedUsage> render(std::vector<Node> children) {
  const quillon::RdDocument document = document_of({tagged("\\usage", std::move(children))});
  return render_rd_usage(first_item(document));
}

// What follows the macro decides how it reads. "(x) <- value" on the same line makes it a
// replacement method, an assignment on a later line does not. The generic shapes the call: `[`
// with (x, i) is written x[i], `$` with (x, name) is x$name, and `+` with (e1, e2) is e1 + e2.
TEST(RdUsage, MethodsReadAsRPrintsThem) {
  // Legend: what the case shows, the section's children, the text and the
  // lines on which a method's call begins.
  const struct {
    const char *what;
    // Line feeds at both ends of the section are dropped from the text, so rows with and without
    // them read alike.
    std::vector<Node> children;
    // A signature too long for the header line moves to its own line, and is split after its
    // commas if that is still too long. With its "## " and quotes, the one ending in "third" takes
    // 66 columns and stays whole; the one ending in "aThirdClassName" would take 76 and is split.
    std::string text;
    // Counted from zero, and pointing at the call, not at the comment above it. For the default
    // method the lines are mean, a blank, the comment and the call, hence 3. Code without a method
    // macro adds no entry.
    std::vector<std::size_t> method_lines;
  } cases[] = {
      {"a plain usage with dots",
       {rcode("\nf(x, "), dots(), rcode(", "), tagged("\\ldots", {}), rcode(")\n")},
       "f(x, ..., ...)",
       {}},
      {"an S3 method",
       {rcode("\n"), method("print", "foo"), rcode("(x, "), dots(), rcode(")\n")},
       "## S3 method for class 'foo'\nprint(x, ...)",
       {1}},
      {"the default method",
       {rcode("mean(x, ...)\n\n"), method("mean", "default"), rcode("(x, trim = 0, "), dots(),
        rcode(")\n")},
       "mean(x, ...)\n\n## Default S3 method:\nmean(x, trim = 0, ...)",
       {3}},
      {"\\S3method as \\method",
       {method("format", "bar", "\\S3method"), rcode("(x, ...)")},
       "## S3 method for class 'bar'\nformat(x, ...)",
       {1}},
      {"an indented method keeps its indentation before the comment",
       {rcode("  "), method("mean", "default"), rcode("(x)")},
       "  ## Default S3 method:\nmean(x)",
       {1}},
      {"a replacement method",
       {method("levels", "foo"), rcode("(x) <- value\n"), method("levels", "default"),
        rcode("(x) <- value")},
       "## S3 replacement method for class 'foo'\nlevels(x) <- value\n"
       "## Default S3 replacement method:\nlevels(x) <- value",
       {1, 3}},
      {"an assignment on a later line makes no replacement method",
       {method("print", "foo"), rcode("(x)\nlevels(x) <- value")},
       "## S3 method for class 'foo'\nprint(x)\nlevels(x) <- value",
       {1}},
      {"an S4 method",
       {method("initialize", "myClass,ANY", "\\S4method"), rcode("(.Object, ...)")},
       "## S4 method for signature 'myClass,ANY'\ninitialize(.Object, ...)",
       {1}},
      {"an S4 replacement method",
       {method("length", "foo", "\\S4method"), rcode("(x) <- value")},
       "## S4 replacement method for signature 'foo'\nlength(x) <- value",
       {1}},
      {"a long S4 signature on a line of its own",
       {method("coerce", "aVeryLongClassNameNumberOne,aVeryLongClassNameNumberTwo,third",
               "\\S4method"),
        rcode("(from, to)")},
       "## S4 method for signature \n"
       "## 'aVeryLongClassNameNumberOne,aVeryLongClassNameNumberTwo,third'\ncoerce(from, to)",
       {2}},
      {"a very long S4 signature split after its commas",
       {method("f", "aVeryLongClassNameNumberOne,aVeryLongClassNameNumberTwo,aThirdClassName",
               "\\S4method"),
        rcode("(x, y, z)")},
       "## S4 method for signature \n## 'aVeryLongClassNameNumberOne,\n"
       "##   aVeryLongClassNameNumberTwo,\n##   aThirdClassName'\nf(x, y, z)",
       {4}},
      {"a subset method",
       {method("[", "foo"), rcode("(x, i, j, drop = TRUE)")},
       "## S3 method for class 'foo'\nx[i, j, drop = TRUE]",
       {1}},
      {"a subset replacement method",
       {method("[[", "foo"), rcode("(x, i) <- value")},
       "## S3 replacement method for class 'foo'\nx[[i]] <- value",
       {1}},
      {"a dollar method",
       {method("$", "foo"), rcode("(x, name)")},
       "## S3 method for class 'foo'\nx$name",
       {1}},
      {"operator methods",
       {method("+", "foo"), rcode("(e1, e2)\n"), method("!", "foo"), rcode("(x)\n"),
        method("%in%", "foo"), rcode("(x, table)")},
       "## S3 method for class 'foo'\ne1 + e2\n## S3 method for class 'foo'\n!x\n"
       "## S3 method for class 'foo'\nx %in% table",
       {1, 3, 5}},
      {"a method without a call gives its generic",
       {method("print", "foo")},
       "## S3 method for class 'foo'\nprint",
       {1}},
      {"\\R", {rcode("f(x) # "), tagged("\\R", {})}, "f(x) # R", {}},
      {"a comment line goes with its line",
       {rcode("\nf(x)\n"), comment("% print.default() -->"), rcode("\n"), method("print", "foo"),
        rcode("(x)\n")},
       "f(x)\n## S3 method for class 'foo'\nprint(x)",
       {2}},
      {"a comment after code leaves the code's line",
       {rcode("f(x) "), comment("% note"), rcode("\ng(y)")},
       "f(x) \ng(y)",
       {}},
  };
  for (const auto &test : cases) {
    const std::optional<RenderedUsage> usage = render(test.children);
    // Must be an ASSERT, because the checks below dereference the optional; one failure ends the
    // whole loop.
    ASSERT_TRUE(usage.has_value()) << test.what;
    EXPECT_EQ(usage->text, test.text) << test.what;
    EXPECT_EQ(usage->method_lines, test.method_lines) << test.what;
  }
}

TEST(RdUsage, ASectionOfLineFeedsAndCommentsIsNoUsage) {
  EXPECT_EQ(render({rcode("\n\n")}), std::nullopt);
  // The comment goes first and what remains is line feeds. The result is then no value at all, not
  // a usage with empty text, so callers can tell that there is nothing to show.
  EXPECT_EQ(render({rcode("\n"), comment("% nothing yet"), rcode("\n")}), std::nullopt);
  EXPECT_EQ(render({}), std::nullopt);
}

} // namespace
} // namespace orvex::rindex
