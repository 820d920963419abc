// `lint --fix` applies the Safe fixes of a package's DESCRIPTION, and what R
// reads of the file stays what it was: every field `read.dcf()` and
// `utils::packageDescription()` give keeps its value, but for the
// `Encoding` a fix declares and the angle brackets a fix puts around a bare
// reference in `Description`.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/binary_support.hpp"
#include "tests/cli/cli_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::cli {
namespace {

namespace fs = std::filesystem;
using testing::read_whole;
using testing::write_whole;

// Compares what R reads of two DESCRIPTION files (before, after): the same
// fields in the same order, each with the same value, `Encoding` aside,
// and `Description` the same once the brackets are taken out. Prints each
// difference and exits with 1 when there is one.
constexpr std::string_view kCompareScript = R"R(
args <- commandArgs(trailingOnly = TRUE)
failed <- FALSE
report <- function(...) {
  cat(..., "\n", sep = "")
  failed <<- TRUE
}
read_both <- function(reader) list(before = reader(args[[1]]), after = reader(args[[2]]))
same_values <- function(before, after, what) {
  keep <- setdiff(names(before), "Encoding")
  if (!identical(keep, setdiff(names(after), "Encoding"))) {
    report(what, ": other fields: ", paste(names(after), collapse = " "))
    return()
  }
  for (field in keep) {
    a <- before[[field]]
    b <- after[[field]]
    if (field == "Description") b <- gsub("<([^<> ]+)>", "\\1", b)
    if (!identical(a, b)) report(what, ": ", field, " differs: ", a, " | ", b)
  }
}
dcf <- read_both(function(path) {
  x <- read.dcf(path, all = TRUE)
  if (nrow(x) != 1) report("read.dcf: ", nrow(x), " records in ", path)
  as.list(x[1, , drop = TRUE])
})
same_values(dcf$before, dcf$after, "read.dcf")
if (!identical(dcf$after$Encoding, "UTF-8")) report("read.dcf: no Encoding: UTF-8 after the fix")
described <- read_both(function(path) {
  lib <- tempfile()
  dir.create(file.path(lib, "pkg"), recursive = TRUE)
  file.copy(path, file.path(lib, "pkg", "DESCRIPTION"))
  unclass(suppressWarnings(utils::packageDescription("pkg", lib.loc = lib)))
})
same_values(described$before, described$after, "packageDescription")
quit(status = if (failed) 1 else 0)
)R";

struct DescriptionCase {
  const char *name;
  std::string text;
};

class DescriptionFixTest : public testing::WorkTreeTest {};

TEST_F(DescriptionFixTest, SafeFixesApplyAndRReadsTheSameFields) {
  if (!::orvex::test::find_on_path("Rscript")) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  // Each text needs both fixes: non-ASCII text outside R's ISO-8859 bytes
  // with no `Encoding`, and bare references in `Description`.
  const DescriptionCase cases[] = {
      {"line feeds",
       "Package: pkg\nTitle: Tools for Things\nVersion: 0.1.0\nAuthors@R: person(\"A\", \"B\")\n"
       "Description: Builds 日本語 tables, as described in\n    https://example.org/paper and\n"
       "    doi:10.1000/xyz123.\nLicense: MIT\n"},
      {"carriage returns and line feeds",
       "Package: pkg\r\nTitle: Tools\r\nVersion: 0.1.0\r\nDescription: Builds ™ tables, see\r\n"
       "    https://example.org/paper for more.\r\nLicense: MIT\r\n"},
      {"no final line end",
       "Package: pkg\nTitle: Tools\nVersion: 0.1.0\nDescription: Builds ™ tables, see\n"
       "    arXiv:1234.56789 for more.\nLicense: MIT"},
      {"a trailing blank line",
       "Package: pkg\nTitle: Tools\nVersion: 0.1.0\nDescription: Builds ™ tables, see\n"
       "    https://example.org/paper for more.\nLicense: MIT\n\n"},
  };
  const fs::path script = scratch_.path() / "compare.R";
  write_whole(script, kCompareScript);
  for (const DescriptionCase &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "pkg");
    write("pkg/DESCRIPTION", c.text);
    write("pkg/R/f.R", "f <- function(x) x\n");
    const testing::BinaryRun fixed = run({"--no-config", "lint", "--fix", "pkg"});
    EXPECT_NE(fixed.exit_code, 2) << fixed.err;
    EXPECT_NE(fixed.err.find("pkg/DESCRIPTION: "), std::string::npos) << fixed.err;
    EXPECT_NE(fixed.err.find(" applied (description-encoding, description-text-format)"),
              std::string::npos)
        << fixed.err;
    const std::string after = read("pkg/DESCRIPTION");
    EXPECT_NE(after, c.text);
    EXPECT_NE(after.find("Encoding: UTF-8"), std::string::npos) << after;
    EXPECT_NE(after.find("<"), std::string::npos) << after;

    // Fixed once, the file offers nothing more to fix.
    const testing::BinaryRun again = run({"--no-config", "lint", "--fix", "pkg"});
    EXPECT_EQ(again.err.find("applied"), std::string::npos) << again.err;
    EXPECT_EQ(read("pkg/DESCRIPTION"), after);

    const fs::path before = scratch_.path() / "before";
    write_whole(before, c.text);
    const std::string output = (scratch_.path() / "compare.out").string();
    const std::string command = "Rscript --vanilla '" + script.string() + "' '" + before.string() +
                                "' '" + (root_ / "pkg/DESCRIPTION").string() + "' > '" + output +
                                "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_whole(output);
  }
}

// Only Safe fixes without `--unsafe-fixes`, and a DESCRIPTION that does not
// parse is never rewritten.
TEST_F(DescriptionFixTest, ABrokenDescriptionIsLeftAsItIs) {
  const std::string broken = "Package: pkg\nTitle 日本語 tables\nVersion: 0.1.0\n";
  write("pkg/DESCRIPTION", broken);
  write("pkg/R/f.R", "f <- function(x) x\n");
  const testing::BinaryRun fixed = run({"--no-config", "lint", "--fix", "pkg"});
  EXPECT_EQ(fixed.err.find("fix applied"), std::string::npos) << fixed.err;
  EXPECT_EQ(read("pkg/DESCRIPTION"), broken);
}

} // namespace
} // namespace orvex::cli
