// Formatting a package's R files keeps the help pages roxygen2 makes from
// them. A small package (tests/fixtures/roxygen_round_trip: lists with
// continuation paragraphs, nested lists, Unicode spaces, code spans,
// examples, a `@param` of two names, `@return`, `@details`; markdown on in
// its DESCRIPTION) is copied three times: one copy is documented as it is,
// one after `orvex format --line-width 40 R` (the package's markdown
// setting known), one after formatting each file through standard input
// (the setting not known, as in an editor). The narrow width makes the
// prose refill. roxygen2 then documents all three in one R session and the
// results are compared: the NAMESPACE byte for byte, the same Rd files,
// each Rd file's parse with its text's runs of ASCII blanks made one space
// (a refill moves the line breaks roxygen2 copies into the Rd text, which
// no help page shows), and each page as `tools::Rd2txt` renders it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/binary_support.hpp"
#include "tests/cli/cli_test_support.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::cli {
namespace {

namespace fs = std::filesystem;
using testing::read_whole;
using testing::run_orvex;
using testing::write_whole;

// Documents each package folder given, then compares every other one with
// the first; prints each difference and exits with 1 when there is one.
constexpr std::string_view kCompareScript = R"R(
dirs <- commandArgs(trailingOnly = TRUE)
for (dir in dirs) {
  suppressMessages(roxygen2::roxygenise(dir, roclets = c("rd", "namespace")))
}
# The parse of an Rd file as a list of lines: each macro's tag, the text
# between them with every run of ASCII blanks one space (a blank line, which
# starts a paragraph, kept as a mark of its own), other leaves as they are.
rd_items <- function(file) {
  out <- character()
  text <- ""
  flush <- function() {
    if (nzchar(text)) {
      t <- gsub("\n[ \t]*\n[ \t\n]*", " \u00b6 ", text)
      t <- gsub("[ \t\n]+", " ", t)
      out <<- c(out, paste0("TEXT:", trimws(t, whitespace = "[ \t\n]")))
    }
    text <<- ""
  }
  walk <- function(x) {
    tag <- attr(x, "Rd_tag")
    if (is.null(tag)) tag <- ""
    if (is.list(x)) {
      flush()
      out <<- c(out, paste0("<", tag))
      for (part in x) walk(part)
      flush()
      out <<- c(out, ">")
    } else if (tag == "TEXT") {
      text <<- paste0(text, paste(x, collapse = ""))
    } else {
      flush()
      out <<- c(out, paste0(tag, ":", paste(x, collapse = "")))
    }
  }
  for (part in tools::parse_Rd(file, encoding = "UTF-8")) walk(part)
  flush()
  out
}
rendered <- function(file) {
  out <- tempfile()
  tools::Rd2txt(file, out = out, outputEncoding = "UTF-8",
                options = list(underline_titles = FALSE, width = 80))
  readLines(out, encoding = "UTF-8")
}
first_difference <- function(a, b) {
  n <- max(length(a), length(b))
  i <- which(vapply(seq_len(n), function(k) !identical(a[k], b[k]), logical(1)))[1]
  # Non-ASCII characters shown as <U+00A0>, so that the kind of a space shows.
  shown <- function(x) encodeString(iconv(x, "UTF-8", "ASCII", sub = "Unicode"), quote = "\"")
  sprintf("line %d: %s | %s", i, shown(a[i]), shown(b[i]))
}
failed <- FALSE
report <- function(...) {
  cat(..., "\n", sep = "")
  failed <<- TRUE
}
reference <- dirs[[1]]
pages <- sort(list.files(file.path(reference, "man"), pattern = "[.]Rd$"))
if (length(pages) == 0) report("roxygen2 wrote no Rd file")
for (dir in dirs[-1]) {
  if (!identical(readLines(file.path(reference, "NAMESPACE")),
                 readLines(file.path(dir, "NAMESPACE")))) {
    report(dir, ": NAMESPACE differs")
  }
  theirs <- sort(list.files(file.path(dir, "man"), pattern = "[.]Rd$"))
  if (!identical(pages, theirs)) report(dir, ": other Rd files: ", paste(theirs, collapse = " "))
  for (page in intersect(pages, theirs)) {
    a <- file.path(reference, "man", page)
    b <- file.path(dir, "man", page)
    if (!identical(rd_items(a), rd_items(b))) {
      report(dir, ": ", page, " differs: ", first_difference(rd_items(a), rd_items(b)))
    }
    if (!identical(rendered(a), rendered(b))) {
      report(dir, ": ", page, " renders otherwise: ", first_difference(rendered(a), rendered(b)))
    }
  }
}
quit(status = if (failed) 1 else 0)
)R";

bool have_roxygen2() {
  return std::system("Rscript -e 'quit(status = !requireNamespace(\"roxygen2\", quietly = TRUE))'"
                     " > /dev/null 2>&1") == 0;
}

class RoxygenRoundTripTest : public testing::WorkTreeTest {};

TEST_F(RoxygenRoundTripTest, FormattingKeepsTheHelpPagesRoxygen2Makes) {
  if (!::orvex::test::find_on_path("Rscript")) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  if (!have_roxygen2()) {
    ORVEX_SKIP_MISSING_TOOL("the R package roxygen2 is not installed (r-cran-roxygen2)");
  }
  const fs::path fixture = fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures/roxygen_round_trip";
  const fs::path as_written = root_ / "as_written";
  const fs::path by_path = root_ / "by_path";
  const fs::path by_stdin = root_ / "by_stdin";
  for (const fs::path &copy : {as_written, by_path, by_stdin}) {
    fs::copy(fixture, copy, fs::copy_options::recursive);
  }

  testing::BinaryOptions in_package = options();
  in_package.working_directory = by_path;
  const testing::BinaryRun formatted =
      run_orvex({"format", "--no-config", "--line-width", "40", "R"}, in_package);
  ASSERT_EQ(formatted.exit_code, 0) << formatted.err;

  std::vector<fs::path> sources;
  for (const auto &entry : fs::directory_iterator(by_stdin / "R")) {
    sources.push_back(entry.path());
  }
  ASSERT_FALSE(sources.empty());
  bool changed = false;
  for (const fs::path &source : sources) {
    testing::BinaryOptions piped = options();
    piped.stdin_text = read_whole(source);
    const testing::BinaryRun run =
        run_orvex({"format", "--no-config", "--line-width", "40", "-"}, piped);
    ASSERT_EQ(run.exit_code, 0) << source << ": " << run.err;
    changed = changed || run.out != *piped.stdin_text;
    write_whole(source, run.out);
  }
  // The width must be narrow enough for the formatter to refill something.
  EXPECT_TRUE(changed);
  EXPECT_NE(read_whole(by_path / "R/lists.R"), read_whole(fixture / "R/lists.R"));

  const fs::path script = scratch_.path() / "compare.R";
  write_whole(script, kCompareScript);
  const std::string output = (scratch_.path() / "compare.out").string();
  const std::string command = "Rscript --vanilla '" + script.string() + "' '" +
                              as_written.string() + "' '" + by_path.string() + "' '" +
                              by_stdin.string() + "' > '" + output + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << read_whole(output);
}

} // namespace
} // namespace orvex::cli
