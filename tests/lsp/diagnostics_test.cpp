// Lint findings as protocol diagnostics: placement in both encodings with
// protocol lines, severities, and what the message holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lsp/features/diagnostics.hpp"

namespace orvex::lsp::features {
namespace {

using protocol::Json;
using text::PositionEncoding;

protocol::Diagnostic convert(std::string_view text, linter::LintDiagnostic finding,
                             PositionEncoding encoding) {
  const auto index = text::LineIndex::create(text);
  EXPECT_TRUE(index);
  return to_protocol_diagnostic(finding, *index, encoding);
}

TEST(ProtocolDiagnosticTest, SpansArePlacedInTheClientsEncodingWithProtocolLines) {
  // text, span [start, end) in bytes, encoding -> start and end positions
  const struct {
    std::string text;
    std::uint32_t start;
    std::uint32_t end;
    PositionEncoding encoding;
    protocol::Range expected;
  } cases[] = {
      {"x <- 1\ny <- 2\n", 7, 8, PositionEncoding::Utf16, {{1, 0}, {1, 1}}},
      // Past the end: placed at the end of the text.
      {"x <- 1\n", 3, 400, PositionEncoding::Utf16, {{0, 3}, {1, 0}}},
      {"x <- 1", 90, 400, PositionEncoding::Utf8, {{0, 6}, {0, 6}}},
      // "é" is two bytes and one UTF-16 unit; "𝑥" four bytes and two units.
      {"é <- 𝑥 + 1", 3, 11, PositionEncoding::Utf16, {{0, 2}, {0, 8}}},
      {"é <- 𝑥 + 1", 3, 11, PositionEncoding::Utf8, {{0, 3}, {0, 11}}},
      // A lone CR ends a line for the client.
      {"a\rb <- 1", 2, 3, PositionEncoding::Utf16, {{1, 0}, {1, 1}}},
      {"a\r\nb <- 1", 3, 4, PositionEncoding::Utf8, {{1, 0}, {1, 1}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const protocol::Diagnostic diagnostic =
        convert(c.text, linter::make_diagnostic("rule", {c.start, c.end}, "body"), c.encoding);
    EXPECT_EQ(diagnostic.range, c.expected);
  }
}

// The list conversion walks on along a line from the last finding; it must
// place every span as the conversion of that finding alone does, on texts
// with and without multibyte characters, line-feed and CR-LF lines and lone
// CRs, for spans in any order (every start and end of the text, starts
// rising, then all of them backwards).
TEST(ProtocolDiagnosticTest, AListIsPlacedAsEachFindingAlone) {
  const std::string texts[] = {
      "x <- 1\ny <- f(a, b)\n",     "x <- 1\r\ny <- f(a, b)\r\n# note\r\n",
      "é <- \"𝑥\" + 1\nz <- 'ü'\n", "é <- 1\r\n# 𝑥 note\r\nz\r\n",
      "a\rb <- 'é'\r\nc\n",
  };
  for (const std::string &text : texts) {
    const auto index = text::LineIndex::create(text);
    ASSERT_TRUE(index);
    std::vector<linter::LintDiagnostic> findings;
    const auto size = static_cast<std::uint32_t>(text.size());
    for (std::uint32_t start = 0; start <= size; ++start) {
      for (std::uint32_t end = start; end <= size + 1; ++end) {
        findings.push_back(linter::make_diagnostic("rule", {start, end}, "body"));
      }
    }
    const std::size_t forwards = findings.size();
    for (std::size_t at = forwards; at > 0; --at) {
      findings.push_back(findings[at - 1]);
    }
    for (const PositionEncoding encoding : {PositionEncoding::Utf8, PositionEncoding::Utf16}) {
      const std::vector<protocol::Diagnostic> placed =
          to_protocol_diagnostics(findings, *index, encoding);
      ASSERT_EQ(placed.size(), findings.size());
      for (std::size_t at = 0; at < findings.size(); ++at) {
        const protocol::Diagnostic alone = to_protocol_diagnostic(findings[at], *index, encoding);
        ASSERT_EQ(placed[at].range, alone.range)
            << "text " << testing::PrintToString(text) << ", encoding "
            << static_cast<int>(encoding) << ", span [" << findings[at].range.start << ", "
            << findings[at].range.end << ")";
      }
    }
  }
}

TEST(ProtocolDiagnosticTest, SeverityCodeSourceAndMessage) {
  const struct {
    linter::Severity severity;
    std::int32_t expected;
  } cases[] = {{linter::Severity::Error, 1},
               {linter::Severity::Warning, 2},
               {linter::Severity::Info, 3},
               {linter::Severity::Hint, 4}};
  for (const auto &c : cases) {
    linter::LintDiagnostic finding = linter::make_diagnostic(
        "undefined-symbol", {0, 1}, "no symbol named `x` in scope", "did you mean `y`?");
    finding.severity = c.severity;
    const protocol::Diagnostic diagnostic = convert("x\n", finding, PositionEncoding::Utf16);
    EXPECT_EQ(diagnostic.severity, c.expected);
    EXPECT_EQ(protocol::encode(diagnostic),
              Json::parse(R"({"range": {"start": {"line": 0, "character": 0},
                                        "end": {"line": 0, "character": 1}},
                              "severity": )" +
                          std::to_string(c.expected) + R"(,
                              "code": "undefined-symbol", "source": "orvex",
                              "message": "no symbol named `x` in scope"})"));
  }
}

TEST(ProtocolDiagnosticTest, ClientDiagnosticsReadBackWithOptionalMembers) {
  const auto read = protocol::decode<protocol::Diagnostic>(Json::parse(
      R"({"range": {"start": [0, 1], "end": [0, 2]}, "message": "m", "code": 7, "tags": [1]})"));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->code, protocol::NumberOrString(7));
  EXPECT_FALSE(read->severity);
  EXPECT_FALSE(protocol::decode<protocol::Diagnostic>(
      Json::parse(R"({"range": {"start": [0, 1], "end": [0, 2]}})")));
}

} // namespace
} // namespace orvex::lsp::features
