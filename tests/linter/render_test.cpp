/*
 * Checks the text written by render_diagnostics, JsonReportWriter and render_report, often by
 * comparing it byte for byte with a literal. A test builds findings with finding_at, supplies
 * their source text through lookup_of and passes both to render. Ranges are half-open byte offsets
 * into that text, while the expected headers count lines and characters from 1. The writer tests
 * take the JSON report rendered in one call as the reference: add or add_rendered, closed by
 * finish, must give the same text in pieces. The snippet tests fill a Report through report_of and
 * call render_report without any findings.
 */
#include "src/linter/render/render.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/linter/render/snippet.hpp"

namespace orvex::linter::render {
namespace {

// Files by path; a path that is not listed has no text.
SourceLookup lookup_of(std::map<std::string, std::string> files) {
  // The closure owns the map, so a test can pass a temporary map and keep using the returned
  // lookup after that map is gone.
  return [files = std::move(files)](const Path &path) -> std::optional<SharedText> {
    const auto found = files.find(path.str());
    if (found == files.end()) {
      // No entry means the source is unavailable, which is not the same as an empty file: the
      // pretty format then drops the snippet, and the concise one falls back to position 1:1.
      return std::nullopt;
    }
    return SharedText(found->second);
  };
}

LintDiagnostic finding_at(std::string_view rule, const Path &path, cst::TextSpan range,
                          std::string body,
                          std::optional<std::string_view> suggestion = std::nullopt,
                          std::optional<Fix> fix = std::nullopt) {
  // make_diagnostic takes no path and no severity. The path is set here afterwards, and the
  // severity stays at its initial value, which the tests below expect to print as a warning unless
  // with_severity replaces it.
  LintDiagnostic finding =
      make_diagnostic(rule, range, std::move(body), suggestion, std::move(fix));
  finding.path = path;
  return finding;
}

// Takes the finding by value and returns the changed copy, so it can wrap a finding_at call
// directly inside an initializer list.
LintDiagnostic with_severity(LintDiagnostic finding, Severity severity) {
  finding.severity = severity;
  return finding;
}

std::string render(const std::vector<LintDiagnostic> &findings, OutputFormat format,
                   const SourceLookup &lookup, bool colour = false) {
  // The colour flag comes before the lookup in this call but last in the helper, where it can
  // default to off for the tests that compare plain text.
  return render_diagnostics(findings, format, colour, lookup);
}

// Two lines and a third: a `browser()` call, `T`, and a plain line.
constexpr std::string_view kThreeLines = "browser()\nx <- T\ny <- 1\n";

LintDiagnostic browser_finding() {
  // The range covers the nine bytes of `browser()` at the start of kThreeLines and leaves out the
  // line feed at byte 9.
  return finding_at("browser", "R/a.R", {0, 9}, "calls to `browser()` should be removed");
}

LintDiagnostic true_symbol_finding() {
  return finding_at("true-false-symbol", "R/a.R", {15, 16}, "`T` and `F` can be overwritten",
                    "Use `TRUE` and `FALSE`", Fix::safe(15, 16, "TRUE", "Replace `T` with `TRUE`"));
}

// Neither terminal format prints a heading or a blank line when there is nothing to report, while
// JSON still has to be a complete document.
TEST(RenderDiagnosticsTest, NoFindingsGiveTheEmptyTextOrAnEmptyArray) {
  const struct {
    OutputFormat format;
    std::string_view expected;
  } cases[] = {
      {OutputFormat::Pretty, ""},
      {OutputFormat::Concise, ""},
      {OutputFormat::Json, "[]"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(render({}, c.format, lookup_of({})), c.expected);
  }
}

// The findings go in with the later range first, so the expected order shows that the renderer
// sorts them. It also fixes how absent values look: a missing suggestion is written as null,
// whereas a missing fix leaves out the whole key. The report ends at the bracket, without a line
// feed.
TEST(RenderDiagnosticsTest, JsonWritesOneObjectPerFindingInRangeOrder) {
  const std::string out = render({true_symbol_finding(), browser_finding()}, OutputFormat::Json,
                                 lookup_of({{"R/a.R", std::string(kThreeLines)}}));
  EXPECT_EQ(out, R"([
  {
    "rule": "browser",
    "severity": "Warning",
    "path": "R/a.R",
    "range": {
      "start": 0,
      "end": 9
    },
    "message": {
      "name": "browser",
      "body": "calls to `browser()` should be removed",
      "suggestion": null
    }
  },
  {
    "rule": "true-false-symbol",
    "severity": "Warning",
    "path": "R/a.R",
    "range": {
      "start": 15,
      "end": 16
    },
    "message": {
      "name": "true-false-symbol",
      "body": "`T` and `F` can be overwritten",
      "suggestion": "Use `TRUE` and `FALSE`"
    },
    "fix": {
      "content": "TRUE",
      "start": 15,
      "end": 16,
      "applicability": "safe",
      "description": "Replace `T` with `TRUE`"
    }
  }
])");
}

TEST(RenderDiagnosticsTest, JsonReadsBackWithTheTextsItWasGiven) {
  // One body holds the characters that JSON must escape: a quote, a backslash, a line feed, a tab
  // and an escape character. Reading the report back has to return exactly this string.
  const std::string body = "quote \" backslash \\ line\nfeed tab\t escape \x1b[2J end";
  const std::vector<LintDiagnostic> findings = {
      finding_at("a-rule", "R/a.R", {1, 2}, body, "", Fix::unsafe_edit(1, 2, "", "Delete it")),
      // A path that is not valid UTF-8 is written with U+FFFD, not dropped.
      finding_at("b-rule", "R/\xff.R", {0, 0}, "plain"),
  };
  const std::string out = render(findings, OutputFormat::Json, lookup_of({}));
  // Looks at the raw output before it is parsed, because after parsing the escape character is
  // back in the body and its absence could no longer be seen.
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "control characters are JSON-escaped";

  // The parser throws on malformed JSON and on text that is not valid UTF-8, so reaching the next
  // line already shows that the bad path byte was replaced.
  const nlohmann::json read = nlohmann::json::parse(out);
  ASSERT_TRUE(read.is_array());
  // Must be an ASSERT: the checks below index a const array, and nlohmann's const operator[] has
  // no defined result past the end.
  ASSERT_EQ(read.size(), 2U);
  EXPECT_EQ(read[0]["path"], "R/a.R");
  EXPECT_EQ(read[0]["message"]["body"], body);
  EXPECT_EQ(read[0]["message"]["suggestion"], "");
  EXPECT_EQ(read[0]["fix"]["applicability"], "unsafe");
  EXPECT_EQ(read[0]["fix"]["content"], "");
  EXPECT_EQ(read[1]["path"], "R/\xEF\xBF\xBD.R");
  EXPECT_TRUE(read[1]["message"]["suggestion"].is_null());
  EXPECT_FALSE(read[1].contains("fix"));
}

TEST(RenderDiagnosticsTest, JsonIsWrittenAsAStandardWriterWouldPrintIt) {
  // Every control character, DEL, quotes, backslashes, non-ASCII text and a
  // byte that is not UTF-8: the report matches a standard JSON writer's
  // two-space rendering of the same values (the bad byte as U+FFFD).
  std::string body;
  // Starts at 0, so the body contains a NUL byte in its middle. It has to stay a std::string with
  // its own length; passed on as a C string it would end there.
  for (int c = 0; c < 0x20; ++c) {
    body += static_cast<char>(c);
  }
  body += "\x7f \" \\ é ✓ \xff";
  const std::vector<LintDiagnostic> findings = {
      finding_at("a-rule", "R/a.R", {1, 2}, body, "tip", Fix::safe(1, 2, "x\ty", "Do it")),
      finding_at("b-rule", "R/b.R", {3, 4}, "plain"),
  };
  const std::string out = render(findings, OutputFormat::Json, lookup_of({}));

  using nlohmann::ordered_json;
  // ordered_json keeps keys in the order they are inserted, as the report does. The plain json
  // type sorts them by name, and the comparison of the two texts would fail. Any change to the
  // order of keys in the report has to be made in this loop too.
  ordered_json expected = ordered_json::array();
  for (const LintDiagnostic &finding : findings) {
    ordered_json object;
    object["rule"] = std::string(finding.rule);
    // A constant is enough because neither finding above changes its severity. The applicability
    // below is fixed to the safe word for the same reason: the only fix in the list comes from
    // Fix::safe.
    object["severity"] = "Warning";
    object["path"] = finding.path.str();
    object["range"] = {{"start", finding.range.start}, {"end", finding.range.end}};
    object["message"] = {{"name", finding.message.name},
                         {"body", finding.message.body},
                         {"suggestion", finding.message.suggestion
                                            ? ordered_json(*finding.message.suggestion)
                                            : ordered_json(nullptr)}};
    // The key is added only for a finding that has a fix, so the second finding's object ends
    // after its message.
    if (finding.fix) {
      object["fix"] = {{"content", finding.fix->content},
                       {"start", finding.fix->start},
                       {"end", finding.fix->end},
                       {"applicability", "safe"},
                       {"description", finding.fix->description}};
    }
    expected.push_back(object);
  }
  // The arguments ask for an indent of two spaces and leave non-ASCII text unescaped. The replace
  // handler turns the invalid byte into U+FFFD, where the default handler would throw.
  EXPECT_EQ(out, expected.dump(2, ' ', false, ordered_json::error_handler_t::replace));
}

// Pointers to the findings, in their order.
std::vector<const LintDiagnostic *> pointers_to(const std::vector<LintDiagnostic> &findings) {
  // The pointers refer to the elements of the caller's vector. That vector must outlive their use
  // and must not grow meanwhile, so the tests pass named vectors and never a temporary.
  std::vector<const LintDiagnostic *> pointers;
  for (const LintDiagnostic &finding : findings) {
    pointers.push_back(&finding);
  }
  return pointers;
}

TEST(JsonReportWriterTest, WritesInPiecesWhatTheWholeReportHolds) {
  // Two files of many findings each, added file by file, the findings of
  // each out of range order: the pieces begin before the last file is
  // added, and joined they are the report of all findings at once.
  std::vector<LintDiagnostic> first;
  std::vector<LintDiagnostic> second;
  for (std::uint32_t i = 0; i < 400; ++i) {
    // Spreads the findings out of order without repeating a range. Since 7 and 400 share no
    // factor, i * 7 % 400 takes each value from 0 to 399 once: i = 57 gives 399 and start 3990,
    // then i = 58 gives 6 and start 60. Without ties, the sorted order is unambiguous.
    const std::uint32_t start = (i * 7) % 400 * 10;
    first.push_back(finding_at("true-false-symbol", "R/a.R", {start, start + 1},
                               "`T` and `F` can be overwritten", "Use `TRUE` and `FALSE`",
                               Fix::safe(start, start + 1, "TRUE", "Replace `T` with `TRUE`")));
    second.push_back(finding_at("browser", "R/b/c.R", {start, start + 9},
                                "calls to `browser()` should be removed"));
  }
  // Puts R/b/c.R before R/a.R, so the whole report has to sort by path. The writer below gets the
  // files in path order instead, since text it has already passed on cannot be moved behind a
  // later file.
  std::vector<LintDiagnostic> all = second;
  all.insert(all.end(), first.begin(), first.end());
  const std::string whole = render(all, OutputFormat::Json, lookup_of({}));

  std::vector<std::string> pieces;
  JsonReportWriter writer([&pieces](std::string_view piece) {
    // Stores a copy, because the view does not own its characters and need not be valid once the
    // callback returns. Returning true tells the writer that the output still accepts text.
    pieces.emplace_back(piece);
    return true;
  });
  writer.add(pointers_to(first));
  // Counted between the two calls to show that text is already passed on while files are still
  // being added, not held back until finish.
  const std::size_t before_second = pieces.size();
  writer.add(pointers_to(second));
  writer.finish();

  EXPECT_GE(before_second, 1U);
  std::string joined;
  for (const std::string &piece : pieces) {
    joined += piece;
  }
  EXPECT_EQ(joined, whole);
}

TEST(JsonReportWriterTest, RunsOfFilesRenderedTogetherGiveTheWholeReport) {
  // Files in path order, two of them large enough that their text is
  // written as it is rather than gathered, one without findings. However
  // the files are cut into runs rendered apart, the report is the same.
  std::vector<std::vector<LintDiagnostic>> files(4);
  // Fills files 0 and 3 with 400 findings each and leaves file 1 empty, so a run can begin, end or
  // consist entirely of a file that adds no text.
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::uint32_t start = (i * 7) % 400 * 10;
    files[0].push_back(finding_at("true-false-symbol", "R/a.R", {start, start + 1},
                                  "`T` and `F` can be overwritten", "Use `TRUE` and `FALSE`",
                                  Fix::safe(start, start + 1, "TRUE", "Replace `T` with `TRUE`")));
    files[3].push_back(finding_at("browser", "R/d.R", {start, start + 9},
                                  "calls to `browser()` should be removed"));
  }
  // Listed with the later range first, so append_json_findings has to sort within the file to
  // match the whole report.
  files[2] = {finding_at("browser", "R/c.R", {20, 29}, "second"),
              finding_at("browser", "R/c.R", {0, 9}, "first")};
  std::vector<LintDiagnostic> all;
  for (const std::vector<LintDiagnostic> &file : files) {
    all.insert(all.end(), file.begin(), file.end());
  }
  const std::string whole = render(all, OutputFormat::Json, lookup_of({}));

  // Each case: where runs end, as the index of the file after each run.
  const std::vector<std::vector<std::size_t>> cuts = {{1, 2, 3, 4}, {4}, {2, 4}, {1, 4}, {3, 4}};
  for (const std::vector<std::size_t> &ends : cuts) {
    std::string joined;
    JsonReportWriter writer([&joined](std::string_view piece) {
      joined += piece;
      return true;
    });
    std::size_t file = 0;
    for (const std::size_t end : ends) {
      std::string run;
      // The file index is declared outside the loop over the runs, so each run continues where the
      // one before stopped. The run's text starts empty each time, and append_json_findings
      // extends it file by file.
      for (; file < end; ++file) {
        append_json_findings(run, pointers_to(files[file]));
      }
      writer.add_rendered(run);
    }
    writer.finish();
    EXPECT_EQ(joined, whole) << "runs ending at " << testing::PrintToString(ends);
  }
}

TEST(JsonReportWriterTest, NoFindingsGiveAnEmptyArrayAndEmptyFilesAddNothing) {
  std::string out;
  JsonReportWriter writer([&out](std::string_view piece) {
    out += piece;
    return true;
  });
  // Adding an empty file must leave the writer as if nothing had been added: finish still has to
  // produce both brackets with nothing between them.
  writer.add({});
  writer.finish();
  EXPECT_EQ(out, "[]");

  std::string one;
  JsonReportWriter single([&one](std::string_view piece) {
    one += piece;
    return true;
  });
  const std::vector<LintDiagnostic> findings = {browser_finding()};
  // Empty files come both before and after the only finding, the two places where a separator
  // written too early or too late would show up in the result.
  single.add({});
  single.add(pointers_to(findings));
  single.add({});
  single.finish();
  EXPECT_EQ(one, render(findings, OutputFormat::Json, lookup_of({})));
}

TEST(JsonReportWriterTest, StopsWritingOnceTheOutputIsLost) {
  // A closed pipe: the first write fails, and nothing is rendered or
  // written after it, the closing bracket included.
  std::vector<LintDiagnostic> findings;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    findings.push_back(finding_at("browser", "R/a.R", {i * 10, i * 10 + 9}, "a finding"));
  }
  int writes = 0;
  JsonReportWriter writer([&writes](std::string_view) {
    ++writes;
    // False reports that the output is lost. The writer has to remember this between calls, as the
    // second add and finish would otherwise each call back again and raise the count.
    return false;
  });
  writer.add(pointers_to(findings));
  writer.add(pointers_to(findings));
  writer.finish();
  EXPECT_EQ(writes, 1);
}

TEST(JsonReportWriterTest, StopsWritingRenderedTextsOnceTheOutputIsLost) {
  // Texts too large to be gathered are written as they come; after the
  // first failed write, none is.
  std::vector<LintDiagnostic> findings;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    findings.push_back(finding_at("browser", "R/a.R", {i * 10, i * 10 + 9}, "a finding"));
  }
  // Kept in a named string because the same rendered text is handed to the writer twice below.
  const std::string rendered = render_json_findings(pointers_to(findings));
  int writes = 0;
  JsonReportWriter writer([&writes](std::string_view) {
    ++writes;
    return false;
  });
  writer.add_rendered(rendered);
  writer.add_rendered(rendered);
  writer.finish();
  // lost() lets the caller learn of the failure after the fact, since the calls to add_rendered
  // and finish are not checked for a result here.
  EXPECT_TRUE(writer.lost());
  EXPECT_EQ(writes, 1);
}

TEST(RenderDiagnosticsTest, ConciseWritesOneLinePerFindingInPathThenRangeOrder) {
  // The R/gone.R finding comes first here but is printed last, and at 1:1 despite its range,
  // because no text is there to turn byte 30 into a line. The two findings at {0, 9} show that the
  // rule name does not break ties: z-rule stays ahead of a-rule. Suggestions and fixes do not
  // appear in this format.
  const std::vector<LintDiagnostic> findings = {
      with_severity(finding_at("rule-x", "R/gone.R", {30, 40}, "no text"), Severity::Error),
      finding_at("true-false-symbol", "R/a.R", {15, 16}, "`T` and `F` can be overwritten",
                 "never shown", Fix::safe(15, 16, "TRUE", "never shown")),
      // Equal ranges keep their input order.
      finding_at("z-rule", "R/a.R", {0, 9}, "first"),
      finding_at("a-rule", "R/a.R", {0, 9}, "second"),
  };
  EXPECT_EQ(
      render(findings, OutputFormat::Concise, lookup_of({{"R/a.R", std::string(kThreeLines)}})),
      "R/a.R:1:1: warning [z-rule] first\n"
      "R/a.R:1:1: warning [a-rule] second\n"
      "R/a.R:2:6: warning [true-false-symbol] `T` and `F` can be overwritten\n"
      "R/gone.R:1:1: error [rule-x] no text\n");
}

TEST(RenderDiagnosticsTest, PrettyShowsTitleLocationSnippetAndHelp) {
  const std::string out = render({true_symbol_finding(), browser_finding()}, OutputFormat::Pretty,
                                 lookup_of({{"R/a.R", std::string(kThreeLines)}}));
  EXPECT_EQ(out, "warning: browser\n"
                 " --> R/a.R:1:1\n"
                 "  |\n"
                 "1 | browser()\n"
                 "  | ^^^^^^^^^ calls to `browser()` should be removed\n"
                 "2 | x <- T\n"
                 "  |\n"
                 "warning: true-false-symbol\n"
                 " --> R/a.R:2:6\n"
                 "  |\n"
                 "1 | browser()\n"
                 "2 | x <- T\n"
                 "  |      ^ `T` and `F` can be overwritten\n"
                 "3 | y <- 1\n"
                 "  |\n"
                 "  = help: Use `TRUE` and `FALSE`\n");
}

TEST(RenderDiagnosticsTest, PrettyInColourMarksLevelGutterAndUnderline) {
  // The level word and the underline with its label share the level's colour, the gutter and the
  // arrow are blue, and the title is bold. Each styled part ends with a reset, so the source text
  // itself and the help row carry no escapes.
  const std::string yellow = "\x1b[1;33m";
  const std::string blue = "\x1b[1;34m";
  const std::string bold = "\x1b[1m";
  const std::string reset = "\x1b[0m";
  const std::string out = render({true_symbol_finding()}, OutputFormat::Pretty,
                                 lookup_of({{"R/a.R", std::string(kThreeLines)}}), true);
  EXPECT_EQ(out, yellow + "warning" + reset + bold + ": true-false-symbol" + reset + "\n" + //
                     " " + blue + "-->" + reset + " R/a.R:2:6\n" +                          //
                     " " + blue + " |" + reset + "\n" +                                     //
                     blue + "1 |" + reset + " browser()\n" +                                //
                     blue + "2 |" + reset + " x <- T\n" +                                   //
                     " " + blue + " |" + reset + "      " + yellow +
                     "^ `T` and `F` can be overwritten" + reset + "\n" + //
                     blue + "3 |" + reset + " y <- 1\n" +                //
                     " " + blue + " |" + reset + "\n" +                  //
                     "  = help: Use `TRUE` and `FALSE`\n");
}

TEST(RenderDiagnosticsTest, PrettyWithoutTheTextWritesOneLineAndNoHelp) {
  const std::vector<LintDiagnostic> findings = {
      finding_at("browser", "R/gone.R", {0, 9}, "calls to `browser()` should be removed",
                 "Remove it"),
  };
  // Without text there is no position to compute, so the row has neither line nor column, and the
  // suggestion is dropped along with the snippet.
  EXPECT_EQ(render(findings, OutputFormat::Pretty, lookup_of({})),
            "R/gone.R: warning [browser] calls to `browser()` should be removed\n");
  // A caller without any source at all is treated alike.
  EXPECT_EQ(render(findings, OutputFormat::Pretty, SourceLookup()),
            "R/gone.R: warning [browser] calls to `browser()` should be removed\n");
}

TEST(RenderDiagnosticsTest, TheSnippetWindowIsOneLineAroundTheFindingWithinTheText) {
  // text, range, expected pretty output after the title line
  const struct {
    std::string_view name;
    std::string_view text;
    cst::TextSpan range;
    std::string_view expected;
  } cases[] = {
      {"first line",
       "a <- 1\nb <- 2\nc <- 3",
       {0, 1},
       " --> f.R:1:1\n"
       "  |\n"
       "1 | a <- 1\n"
       "  | ^ body\n"
       "2 | b <- 2\n"
       "  |\n"},
      {"middle line",
       "a <- 1\nb <- 2\nc <- 3",
       {7, 8},
       " --> f.R:2:1\n"
       "  |\n"
       "1 | a <- 1\n"
       "2 | b <- 2\n"
       "  | ^ body\n"
       "3 | c <- 3\n"
       "  |\n"},
      {"last line without a line feed",
       "a <- 1\nb <- 2\nc <- 3",
       {14, 15},
       " --> f.R:3:1\n"
       "  |\n"
       "2 | b <- 2\n"
       "3 | c <- 3\n"
       "  | ^ body\n"
       "  |\n"},
      {"empty range at the end of the text",
       "a <- 1\n",
       {7, 7},
       " --> f.R:2:1\n"
       "  |\n"
       "1 | a <- 1\n"
       "2 |\n"
       "  | ^ body\n"
       "  |\n"},
      {"range past the end of the text",
       "a <- 1\n",
       {100, 200},
       " --> f.R:2:1\n"
       "  |\n"
       "1 | a <- 1\n"
       "2 |\n"
       "  | ^ body\n"
       "  |\n"},
      {"range over two lines",
       "a <- 1\nf(x,\n  y)\nb <- 2\nc <- 3\n",
       {7, 16},
       " --> f.R:2:1\n"
       "  |\n"
       "1 |   a <- 1\n"
       "2 |   f(x,\n"
       "  |  _^\n"
       "3 | |   y)\n"
       "  | |____^ body\n"
       "4 |   b <- 2\n"
       "  |\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = render({finding_at("r", "f.R", c.range, "body")}, OutputFormat::Pretty,
                                   lookup_of({{"f.R", std::string(c.text)}}));
    EXPECT_EQ(out, "warning: r\n" + std::string(c.expected));
  }
}

TEST(RenderDiagnosticsTest, ColumnsCountCharactersNotBytes) {
  // `é` takes two bytes, so the arrow starts at byte 3 but is the third character.
  const auto lookup = lookup_of({{"f.R", "\xC3\xA9 <- 1\n"}});
  // Bytes 0 and 1 are the letter, 2 is the space, and 3 and 4 are the arrow. The header therefore
  // says column 3, and two carets follow two columns of padding.
  const std::vector<LintDiagnostic> findings = {finding_at("r", "f.R", {3, 5}, "body")};
  EXPECT_EQ(render(findings, OutputFormat::Concise, lookup), "f.R:1:3: warning [r] body\n");
  EXPECT_EQ(render(findings, OutputFormat::Pretty, lookup), "warning: r\n"
                                                            " --> f.R:1:3\n"
                                                            "  |\n"
                                                            "1 | \xC3\xA9 <- 1\n"
                                                            "  |   ^^ body\n"
                                                            "  |\n");
}

TEST(RenderDiagnosticsTest, PathsSortByComponentInEveryFormat) {
  // Byte order would put `a-c.R` before `a/y.R`; by component `a` comes first.
  const std::vector<LintDiagnostic> findings = {
      finding_at("r", "b/x.R", {0, 1}, "body"),
      finding_at("r", "a-c.R", {0, 1}, "body"),
      finding_at("r", "a/y.R", {0, 1}, "body"),
  };
  const auto lookup = lookup_of({{"b/x.R", "x\n"}, {"a-c.R", "x\n"}, {"a/y.R", "x\n"}});
  for (const OutputFormat format :
       {OutputFormat::Pretty, OutputFormat::Concise, OutputFormat::Json}) {
    SCOPED_TRACE(static_cast<int>(format));
    const std::string out = render(findings, format, lookup);
    const std::size_t a_y = out.find("a/y.R");
    const std::size_t a_c = out.find("a-c.R");
    const std::size_t b_x = out.find("b/x.R");
    // Checking only the last path is enough. find returns npos, the largest value, for a missing
    // text, so once b_x is a real position, the two comparisons below can hold only if the other
    // paths were found as well.
    ASSERT_NE(b_x, std::string::npos);
    EXPECT_LT(a_y, a_c);
    EXPECT_LT(a_c, b_x);
  }
}

TEST(RenderDiagnosticsTest, EachFormatWritesTheSeverityInItsOwnWord) {
  // severity, pretty title, concise word, JSON word
  const struct {
    Severity severity;
    std::string_view title;
    // Includes the spaces on both sides, so it can be joined directly between the location and the
    // rule. It also serves for the pretty row without source text, which uses this word and not
    // the title's: a Hint is titled help but written as hint here.
    std::string_view word;
    std::string_view json_word;
  } cases[] = {
      {Severity::Error, "error: r\n", " error ", "Error"},
      {Severity::Warning, "warning: r\n", " warning ", "Warning"},
      {Severity::Info, "info: r\n", " info ", "Info"},
      {Severity::Hint, "help: r\n", " hint ", "Hint"},
  };
  const auto lookup = lookup_of({{"f.R", "x\n"}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json_word);
    const std::vector<LintDiagnostic> findings = {
        with_severity(finding_at("r", "f.R", {0, 1}, "body"), c.severity)};
    EXPECT_TRUE(render(findings, OutputFormat::Pretty, lookup).starts_with(c.title));
    EXPECT_EQ(render(findings, OutputFormat::Concise, lookup),
              "f.R:1:1:" + std::string(c.word) + "[r] body\n");
    EXPECT_EQ(render(findings, OutputFormat::Pretty, lookup_of({})),
              "f.R:" + std::string(c.word) + "[r] body\n");
    EXPECT_EQ(nlohmann::json::parse(render(findings, OutputFormat::Json, lookup))[0]["severity"],
              c.json_word);
  }
}

TEST(RenderDiagnosticsTest, AnEmptySuggestionIsShownUnlikeNone) {
  const auto lookup = lookup_of({{"f.R", "x\n"}});
  const std::vector<LintDiagnostic> empty = {finding_at("r", "f.R", {0, 1}, "body", "")};
  const std::vector<LintDiagnostic> none = {finding_at("r", "f.R", {0, 1}, "body")};
  // An empty suggestion still gives a help row, with a space after the colon, whereas no
  // suggestion ends the output at the closing gutter row. JSON keeps the two apart as an empty
  // string and null.
  EXPECT_TRUE(render(empty, OutputFormat::Pretty, lookup).ends_with("  |\n  = help: \n"));
  EXPECT_TRUE(render(none, OutputFormat::Pretty, lookup).ends_with("  |\n"));
  EXPECT_NE(render(empty, OutputFormat::Json, lookup).find("\"suggestion\": \"\"\n"),
            std::string::npos);
  EXPECT_NE(render(none, OutputFormat::Json, lookup).find("\"suggestion\": null\n"),
            std::string::npos);
}

// The header counts characters; the caret stands where a terminal shows the
// token: after two columns for each wide character and emoji, none for a
// combining mark, and after the escape of a bidirectional control, which
// would otherwise reorder the line on the screen.
TEST(RenderDiagnosticsTest, TheCaretStandsUnderTheTokenAfterWideCharacters) {
  const struct {
    std::string_view line;
    // For the first row, the quote, two wide characters, quote, semicolon and space are six
    // characters, so `y` is character 7. On the screen they take 1 + 2 + 2 + 1 + 1 + 1 = 8
    // columns, which is the caret's padding. In the last row the escape alone takes eight columns,
    // which makes 12.
    std::string_view header;
    std::string_view shown;
    std::string_view caret;
  } cases[] = {
      {"\"\u65E5\u672C\"; y\n", "1:7", "\"\u65E5\u672C\"; y", "        ^ body"},
      {"\"\U0001F600\"; y\n", "1:6", "\"\U0001F600\"; y", "      ^ body"},
      {"\"e\u0301\"; y\n", "1:7", "\"e\u0301\"; y", "     ^ body"},
      {"\"\u202E\"; y\n", "1:6", "\"\\u{202e}\"; y", "            ^ body"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // find gives a byte offset, as the range needs: 10 in the first row, where each wide character
    // takes three bytes. The search cannot stop inside such a character, because UTF-8 uses no
    // ASCII byte within a multi-byte sequence.
    const std::uint32_t at = static_cast<std::uint32_t>(c.line.find('y'));
    const auto lookup = lookup_of({{"f.R", std::string(c.line)}});
    const std::vector<LintDiagnostic> findings = {finding_at("r", "f.R", {at, at + 1}, "body")};
    EXPECT_EQ(render(findings, OutputFormat::Pretty, lookup),
              "warning: r\n --> f.R:" + std::string(c.header) + "\n  |\n1 | " +
                  std::string(c.shown) + "\n  | " + std::string(c.caret) + "\n  |\n");
  }
}

TEST(RenderDiagnosticsTest, TerminalOutputEscapesControlCharactersFromTheCode) {
  // A tab and a bell in the source line; an escape sequence in the body and
  // in the path. The tab shows as four spaces with the underline kept under
  // the characters.
  const std::string text = "\tx <- \a\n";
  const Path path("R/\x1b.R");
  // The lookup is keyed by the raw path. Escaping applies only to what is printed, so the file is
  // still found under its real name.
  const auto lookup = lookup_of({{path.str(), text}});
  const std::vector<LintDiagnostic> findings = {
      finding_at("r", path, {1, 2}, "bad \x1b[2J body", "fix \x1b[0m it"),
      finding_at("s", path, {6, 7}, "bell"),
  };
  EXPECT_EQ(render(findings, OutputFormat::Concise, lookup),
            "R/\\x1b.R:1:2: warning [r] bad \\x1b[2J body\n"
            "R/\\x1b.R:1:7: warning [s] bell\n");
  EXPECT_EQ(render(findings, OutputFormat::Pretty, lookup), "warning: r\n"
                                                            " --> R/\\x1b.R:1:2\n"
                                                            "  |\n"
                                                            "1 |     x <- \\x07\n"
                                                            "  |     ^ bad \\x1b[2J body\n"
                                                            "  |\n"
                                                            "  = help: fix \\x1b[0m it\n"
                                                            "warning: s\n"
                                                            " --> R/\\x1b.R:1:7\n"
                                                            "  |\n"
                                                            "1 |     x <- \\x07\n"
                                                            "  |          ^^^^ bell\n"
                                                            "  |\n");
  EXPECT_EQ(render(findings, OutputFormat::Pretty, lookup_of({})),
            "R/\\x1b.R: warning [r] bad \\x1b[2J body\n"
            "R/\\x1b.R: warning [s] bell\n");
  // JSON escapes the escape character its own way.
  const std::string json = render(findings, OutputFormat::Json, lookup);
  EXPECT_NE(json.find("\"body\": \"bad \\u001b[2J body\""), std::string::npos) << json;
}

TEST(RenderDiagnosticsTest, APathThatIsNotUtf8IsShownWithReplacementCharacters) {
  const Path path("R/\xff.R");
  const std::vector<LintDiagnostic> findings = {finding_at("r", path, {0, 1}, "body")};
  const auto lookup = lookup_of({{path.str(), "x\n"}});
  EXPECT_EQ(render(findings, OutputFormat::Concise, lookup),
            "R/\xEF\xBF\xBD.R:1:1: warning [r] body\n");
  // The arrow row is printed only when the lookup returned text, so this also shows that the
  // lookup was asked for the path as str() gives it, not for the form with the replacement
  // character.
  EXPECT_NE(render(findings, OutputFormat::Pretty, lookup).find(" --> R/\xEF\xBF\xBD.R:1:1\n"),
            std::string::npos);
}

TEST(RenderDiagnosticsTest, EachFileIsLookedUpOnce) {
  std::map<std::string, int> n_lookups;
  const SourceLookup lookup = [&](const Path &path) -> std::optional<SharedText> {
    ++n_lookups[path.str()];
    return SharedText("a <- b\n");
  };
  // The two files alternate, so looking up the text for each finding, or whenever the path changes
  // in input order, would count more than one lookup for a file.
  const std::vector<LintDiagnostic> findings = {
      finding_at("r", "b.R", {0, 1}, "one"),
      finding_at("r", "a.R", {5, 6}, "two"),
      finding_at("r", "b.R", {5, 6}, "three"),
      finding_at("r", "a.R", {0, 1}, "four"),
  };
  for (const OutputFormat format : {OutputFormat::Pretty, OutputFormat::Concise}) {
    n_lookups.clear();
    render(findings, format, lookup);
    // Comparing the whole map also fails if some other path is looked up. The counts are cleared
    // before each format, since otherwise the second one would add to the first.
    EXPECT_EQ(n_lookups, (std::map<std::string, int>{{"a.R", 1}, {"b.R", 1}}));
  }
}

// The snippet renderer on its own.

Report report_of(std::string_view source, std::uint64_t start, std::uint64_t end,
                 std::uint64_t first_line = 1) {
  Report report;
  report.level = Level::Warning;
  report.title = "t";
  report.snippet.source = source;
  report.snippet.path = "f.R";
  // Changes only the printed numbers: the annotation's offsets are still counted from the start of
  // the source given here.
  report.snippet.first_line = first_line;
  report.snippet.annotation = {start, end, "label"};
  return report;
}

TEST(SnippetTest, DrawsLinesAroundTheAnnotation) {
  // source, range, first line number, expected drawing after the title line
  const struct {
    std::string_view name;
    std::string_view source;
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t first_line;
    std::string_view expected;
  } cases[] = {
      {"empty source", "", 0, 0, 1,
       " --> f.R:1:1\n"
       "  |\n"
       "1 |\n"
       "  | ^ label\n"
       "  |"},
      {"empty range between characters", "ab\n", 1, 1, 1,
       " --> f.R:1:2\n"
       "  |\n"
       "1 | ab\n"
       "  |  ^ label\n"
       "  |"},
      {"reversed range", "ab\n", 2, 0, 1,
       " --> f.R:1:3\n"
       "  |\n"
       "1 | ab\n"
       "  |   ^ label\n"
       "  |"},
      {"range over the line feed", "ab\ncd\n", 1, 3, 1,
       " --> f.R:1:2\n"
       "  |\n"
       "1 | ab\n"
       "  |  ^^ label\n"
       "2 | cd\n"
       "  |"},
      {"carriage return of a line break", "x <- 1\r\ny\r\n", 5, 6, 1,
       " --> f.R:1:6\n"
       "  |\n"
       "1 | x <- 1\n"
       "  |      ^ label\n"
       "2 | y\n"
       "  |"},
      {"lone carriage return", "a\rb\n", 2, 3, 1,
       " --> f.R:1:3\n"
       "  |\n"
       "1 | a\\rb\n"
       "  |    ^ label\n"
       "  |"},
      {"invalid byte",
       "a\xff"
       "b\n",
       2, 3, 1,
       " --> f.R:1:3\n"
       "  |\n"
       "1 | a\\xffb\n"
       "  |      ^ label\n"
       "  |"},
      {"gutter as wide as the largest number", "a\nb\nc\n", 2, 3, 99,
       "   --> f.R:100:1\n"
       "    |\n"
       " 99 | a\n"
       "100 | b\n"
       "    | ^ label\n"
       "101 | c\n"
       "    |"},
      {"range ending after a line feed", "f(\n  x)\ny\n", 0, 8, 1,
       " --> f.R:1:1\n"
       "  |\n"
       "1 |   f(\n"
       "  |  _^\n"
       "2 | |   x)\n"
       "  | |_____^ label\n"
       "3 |   y\n"
       "  |"},
      {"short stretch inside a range is kept", "f(\n1\n2\n3\n4\n)\n", 0, 12, 1,
       " --> f.R:1:1\n"
       "  |\n"
       "1 |   f(\n"
       "  |  _^\n"
       "2 | | 1\n"
       "3 | | 2\n"
       "4 | | 3\n"
       "5 | | 4\n"
       "6 | | )\n"
       "  | |_^ label\n"
       "  |"},
      {"long stretch inside a range is folded", "f(\n1\n2\n3\n4\n5\n6\n7\n8\n9\n)\n", 0, 22, 1,
       "  --> f.R:1:1\n"
       "   |\n"
       " 1 |   f(\n"
       "   |  _^\n"
       " 2 | | 1\n"
       "...\n"
       "10 | | 9\n"
       "11 | | )\n"
       "   | |_^ label\n"
       "   |"},
      {"long stretches outside the range are folded", "1\n2\n3\n4\n5\nx\n6\n7\n8\n9\n0\n", 10, 11,
       1,
       " --> f.R:6:1\n"
       "  |\n"
       "...\n"
       "5 | 5\n"
       "6 | x\n"
       "  | ^ label\n"
       "7 | 6\n"
       "...\n"
       "  |"},
  };
  // A reversed range such as 2 to 0 draws one caret at its start. A line feed inside the range
  // counts as one column, so 1 to 3 in `ab` and its line feed gets two carets and stays on one
  // line. The gutter fits the largest number shown: the source folded outside its range has 11
  // lines, but only 5 to 7 are printed, so one digit is enough.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // render_report ends with the bare gutter row and no line feed, unlike the pretty report,
    // where a line feed follows that row.
    EXPECT_EQ(render_report(report_of(c.source, c.start, c.end, c.first_line)),
              "warning: t\n" + std::string(c.expected));
  }
}

TEST(SnippetTest, FoldingCanBeTurnedOff) {
  Report report = report_of("1\n2\n3\n4\n5\nx\n6\n7\n8\n9\n0\n", 10, 11);
  // Uses the source of the last folded case above. With all 11 lines printed, the gutter becomes
  // two digits wide, which shifts each row and the arrow by one column.
  report.snippet.fold = false;
  EXPECT_EQ(render_report(report), "warning: t\n"
                                   "  --> f.R:6:1\n"
                                   "   |\n"
                                   " 1 | 1\n"
                                   " 2 | 2\n"
                                   " 3 | 3\n"
                                   " 4 | 4\n"
                                   " 5 | 5\n"
                                   " 6 | x\n"
                                   "   | ^ label\n"
                                   " 7 | 6\n"
                                   " 8 | 7\n"
                                   " 9 | 8\n"
                                   "10 | 9\n"
                                   "11 | 0\n"
                                   "   |");
}

TEST(SnippetTest, LongLinesAreCutToTheWidthAroundTheAnnotation) {
  // line, range, expected source row and underline row
  const std::string far = std::string(200, 'a') + "target" + std::string(100, 'b') + "\n";
  const std::string near = "target" + std::string(300, 'b') + "\n";
  const struct {
    std::string_view name;
    std::string_view source;
    std::uint64_t start;
    std::uint64_t end;
    // Owns its text, unlike the views beside it: the expected rows are joined from temporaries,
    // and a view of such a temporary would dangle.
    std::string source_row;
    std::string underline_row;
  } cases[] = {
      {"annotation beyond the width", far, 200, 206,
       "1 | ..." + std::string(13, 'a') + "target" + std::string(100, 'b'),
       "  | " + std::string(16, ' ') + "^^^^^^ label"},
      {"annotation within the width", near, 0, 6, "1 | target" + std::string(130 - 3, 'b') + "...",
       "  | ^^^^^^ label"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = render_report(report_of(c.source, c.start, c.end));
    // The line feeds around and between the two rows make them match as whole, adjacent lines. For
    // the near case the source row is exactly 140 wide: 4 for the gutter, 6 for the target, 127
    // letters and 3 dots. In the far case the 16 columns before the carets are the 3 dots and 13
    // letters.
    EXPECT_NE(out.find("\n" + c.source_row + "\n" + c.underline_row + "\n"), std::string::npos)
        << out;
    EXPECT_LE(c.source_row.size(), 140U);
  }
}

// A 2 MB name: the source row, the carets under it, the title and the label
// are all cut, so no output line is much longer than the width.
TEST(SnippetTest, AHugeAnnotationAndMessageAreCutToo) {
  const std::string name(2'000'000, 'a');
  const std::string source = "x <- " + name + "\n";
  Report report = report_of(source, 5, 5 + name.size());
  report.title = "unknown `" + name + "`";
  report.snippet.annotation.label = "no binding of `" + name + "`";
  const std::string out = render_report(report);
  EXPECT_LT(out.size(), 4000U);
  for (std::size_t start = 0; start < out.size();) {
    // The output does not end with a line feed, so for the last line find returns npos and min
    // limits it to the size. The next start is then past the end, and the loop stops.
    const std::size_t end = std::min(out.find('\n', start), out.size());
    // The failure message prints only the first 80 characters, as an uncut line could be megabytes
    // long.
    EXPECT_LE(end - start, 1000U) << out.substr(start, 80);
    start = end + 1;
  }
  EXPECT_NE(out.find("unknown `aaaa"), std::string::npos);
  EXPECT_NE(out.find("..."), std::string::npos);
}

TEST(SnippetTest, ColourWrapsEachPartInItsStyle) {
  Report report = report_of("f(\n  x)\n", 0, 6);
  report.level = Level::Error;
  const std::string red = "\x1b[1;31m";
  const std::string blue = "\x1b[1;34m";
  const std::string reset = "\x1b[0m";
  EXPECT_EQ(render_report(report, {.width = 140, .colour = true}),
            red + "error" + reset + "\x1b[1m: t" + reset + "\n" + //
                " " + blue + "-->" + reset + " f.R:1:1\n" +       //
                " " + blue + " |" + reset + "\n" +                //
                blue + "1 |" + reset + "   f(\n" +                //
                " " + blue + " |" + reset + "  " + red + "_^" + reset + "\n" + blue + "2 |" +
                reset + " " + red + "|" + reset + "   x)\n" + //
                " " + blue + " |" + reset + " " + red + "|___^ label" + reset + "\n" + " " + blue +
                " |" + reset);
}

TEST(SnippetTest, TitleLabelAndPathAreEscaped) {
  Report report = report_of("x\n", 0, 1);
  // Title, path and label each print in a single row, so a raw line feed or carriage return in one
  // of them would break the layout. Those two are written as \n and \r, the other control
  // characters in hexadecimal, such as \x07 for the bell.
  report.title = "t\x1b]0;title\a";
  report.snippet.path = "R/\n.R";
  report.snippet.annotation.label = "l\rabel";
  EXPECT_EQ(render_report(report), "warning: t\\x1b]0;title\\x07\n"
                                   " --> R/\\n.R:1:1\n"
                                   "  |\n"
                                   "1 | x\n"
                                   "  | ^ l\\rabel\n"
                                   "  |");
}

} // namespace
} // namespace orvex::linter::render
