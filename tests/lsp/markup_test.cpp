// Commands and documentation values, as a completion item sent back for
// resolving carries them in and the resolved item carries them back out;
// and the formats markup is written in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/lsp/protocol/hierarchy.hpp"
#include "src/lsp/protocol/markup.hpp"

namespace orvex::lsp::protocol {
namespace {

// A completion item named "x" with `member` set to the JSON `value`: read,
// then written back as the resolve answer writes it. None when it does not
// read.
std::optional<Json> item_round_trip(const char *member, const char *value) {
  Json item = {{"label", "x"}, {member, Json::parse(value)}};
  auto read = decode<CompletionItem>(std::move(item));
  if (!read) {
    return std::nullopt;
  }
  return encode(*read);
}

TEST(Commands, ReadAndWrittenBack) {
  // Legend: the JSON of a `command`; whether it reads; for one that reads,
  // what is written back.
  const struct {
    const char *json;
    bool reads;
    const char *written;
  } cases[] = {
      {R"({"title": "T", "command": "c", "arguments": null})", true,
       R"({"command":"c","title":"T"})"},
      {R"(["T", "c"])", false, ""},
      {R"(["T", "c", null])", true, R"({"command":"c","title":"T"})"},
      {R"({"title": "T", "command": "c", "arguments": [[1], {"a": 2}, 3]})", true,
       R"({"arguments":[[1],{"a":2},3],"command":"c","title":"T"})"},
      {R"({"title": "T", "command": "c", "arguments": {}})", false, ""},
      {R"({"title": "T"})", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<Json> written = item_round_trip("command", c.json);
    ASSERT_EQ(written.has_value(), c.reads);
    if (written) {
      EXPECT_EQ(written->at("command").dump(), c.written);
    }
  }
  const std::optional<Json> none = item_round_trip("command", "null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->contains("command"));
}

TEST(Documentation, StringOrMarkupContent) {
  // Legend: the JSON; the value written back after reading, or "" when it
  // fails.
  const struct {
    const char *json;
    const char *written;
  } cases[] = {
      {R"("plain")", R"("plain")"},
      {R"({"kind": "markdown", "value": "**b**"})", R"({"kind":"markdown","value":"**b**"})"},
      {R"(["plaintext", "t"])", R"({"kind":"plaintext","value":"t"})"},
      {R"({"kind": {"markdown": null}, "value": "v"})", R"({"kind":"markdown","value":"v"})"},
      {R"({"kind": "html", "value": "v"})", ""},
      {R"({"kind": {"markdown": 1}, "value": "v"})", ""},
      {R"({"kind": "markdown"})", ""},
      {R"(["plaintext"])", ""},
      {"3", ""},
      {"true", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<Json> written = item_round_trip("documentation", c.json);
    if (std::string(c.written).empty()) {
      EXPECT_FALSE(written);
      continue;
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(written->at("documentation").dump(), c.written);
  }
  const std::optional<Json> none = item_round_trip("documentation", "null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->contains("documentation"));
}

TEST(MarkupFormats, TheFirstFormatTheServerWritesInTheClientsOrder) {
  struct Case {
    const char *name;
    const char *capabilities;
    MarkupFormats formats;
  };
  constexpr MarkupKind kPlain = MarkupKind::PlainText;
  constexpr MarkupKind kMarkdown = MarkupKind::Markdown;
  const Case cases[] = {
      {"none named", "{}", {kMarkdown, kMarkdown, kMarkdown}},
      {"plain text first",
       R"({"textDocument": {"hover": {"contentFormat": ["plaintext", "markdown"]},
           "completion": {"completionItem": {"documentationFormat": ["plaintext"]}},
           "signatureHelp": {"signatureInformation": {"documentationFormat": ["plaintext"]}}}})",
       {kPlain, kPlain, kPlain}},
      {"an unknown format skipped",
       R"({"textDocument": {"hover": {"contentFormat": ["html", "plaintext"]}}})",
       {kPlain, kMarkdown, kMarkdown}},
      {"not a list",
       R"({"textDocument": {"hover": {"contentFormat": "plaintext"}}})",
       {kMarkdown, kMarkdown, kMarkdown}},
      {"capabilities not an object", R"([1])", {kMarkdown, kMarkdown, kMarkdown}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(read_markup_formats(Json{{"capabilities", Json::parse(c.capabilities)}}), c.formats)
        << c.name;
  }
}

TEST(MarkupFormats, PlainTextKeepsTheWordsAndTheCode) {
  const std::string markdown = "```r\nf(`a b` = x ** 2)\n```\n`pkg::f` \xc2\xb7 function\n\n"
                               "**Title**\n\nUse `x` with *care*.\n\n- `x` \xe2\x80\x94 a value";
  EXPECT_EQ(markup_in(MarkupKind::PlainText, markdown),
            (MarkupContent{MarkupKind::PlainText,
                           "f(`a b` = x ** 2)\npkg::f \xc2\xb7 function\n\nTitle\n\nUse x with "
                           "*care*.\n\n- x \xe2\x80\x94 a value"}));
  EXPECT_EQ(markup_in(MarkupKind::Markdown, markdown),
            (MarkupContent{MarkupKind::Markdown, markdown}));
}

} // namespace
} // namespace orvex::lsp::protocol
