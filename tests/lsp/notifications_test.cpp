// The notifications whose parameters the server reads: document
// synchronisation, configuration and the workspace ones.
#include <gtest/gtest.h>

#include <string>

#include "src/lsp/protocol/sync.hpp"
#include "src/lsp/protocol/workspace.hpp"

namespace orvex::lsp::protocol {
namespace {

// Decodes `text` as a T and keeps only whether that worked, for the cases where the value itself
// does not matter. The text must be well-formed JSON, because it is parsed before the decoder sees
// it.
template <typename T> bool reads(const std::string &text) {
  return decode<T>(Json::parse(text)).has_value();
}

// Puts `event` between the brackets of contentChanges as it stands, so it may hold no element,
// one, or several separated by commas.
std::string change(const std::string &event) {
  return R"({"textDocument": {"uri": "file:///a.R", "version": 2}, "contentChanges": [)" + event +
         "]}";
}

TEST(SyncNotifications, ChangesReadWithOrWithoutRange) {
  // The same kind of entry in four spellings: an object with a range whose positions are arrays, a
  // null range, no range, and an array that gives range, rangeLength and text by position.
  const auto got = decode<DidChangeTextDocumentParams>(Json::parse(
      change(R"({"range": {"start": [0, 1], "end": [0, 2]}, "rangeLength": 9, "text": "é\r\n"},)"
             R"({"range": null, "text": "all"}, {"text": "whole"}, [null, null, "arr"])")));
  ASSERT_TRUE(got) << got.error().to_string();
  ASSERT_EQ(got->content_changes.size(), 4u);
  EXPECT_EQ(got->text_document.version, 2);
  EXPECT_EQ(got->content_changes[0].range, (Range{{0, 1}, {0, 2}}));
  EXPECT_EQ(got->content_changes[0].range_length, 9u); // not checked against the range
  EXPECT_EQ(got->content_changes[0].text, "é\r\n");
  // Null and absent read alike: these three have neither a range nor a length, whether the message
  // said null or left the field out.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_FALSE(got->content_changes[i].range);
    EXPECT_FALSE(got->content_changes[i].range_length);
  }
  // rangeLength reads as an unsigned 32-bit number: 4294967296 is one past the largest, and -1 and
  // 1.5 are refused too. One change that does not read fails the whole message, even beside a good
  // one. The version must be a number, but it may be negative.
  const struct {
    std::string params;
    bool reads;
  } cases[] = {
      {change(""), true},
      {R"({"textDocument": {"uri": "a.R", "version": 1}, "contentChanges": null})", false},
      {change(R"({"rangeLength": -1, "text": ""})"), false},
      {change(R"({"rangeLength": 4294967296, "text": ""})"), false},
      {change(R"({"rangeLength": 1.5, "text": ""})"), false},
      {change(R"({"text": ""}, "x")"), false},
      {change(R"({"range": 3, "text": ""})"), false},
      {change(R"([null, "x"])"), false},
      {R"({"textDocument": {"uri": "a.R", "version": null}, "contentChanges": []})", false},
      {R"({"textDocument": {"uri": "a.R", "version": -5}, "contentChanges": []})", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(reads<DidChangeTextDocumentParams>(c.params), c.reads);
  }
}

TEST(SyncNotifications, OpenedDocumentsAndTheirKind) {
  // `version` goes in without quotes, so a case can pass any JSON token. The unknown `ext` field
  // must not stop the decoding.
  const auto open = [](const std::string &uri, const std::string &language,
                       const std::string &version = "1") {
    return R"({"textDocument": {"uri": ")" + uri + R"(", "languageId": ")" + language +
           R"(", "version": )" + version + R"(, "text": "x <- 1\n", "ext": {"a": [1]}}})";
  };
  // Either sign makes a description: one of the three language ids, compared with case (DCF is not
  // dcf), or a last path component of exactly DESCRIPTION, which DESCRIPTION.bak is not. Versions
  // are signed 32-bit integers: 2147483648 is one too large, and 1.0 is refused although its value
  // is whole.
  const struct {
    std::string params;
    bool reads;
    bool description;
  } cases[] = {
      {open("file:///p/R/a.R", "r"), true, false},
      {open("file:///p/R/a.R", "dcf"), true, true},
      {open("file:///p/R/a.R", "debian-control"), true, true},
      {open("file:///p/R/a.R", "r-description"), true, true},
      {open("file:///p/desc", "DCF"), true, false},
      {open("file:///p/DESCRIPTION", "plaintext"), true, true},
      {open("file:///p/DESCRIPTION.bak", "plaintext"), true, false},
      {open("DESCRIPTION", ""), true, true},
      {open("file:///p/a.R", "r", "-1"), true, false},
      {open("file:///p/a.R", "r", "2147483648"), false, false},
      {open("file:///p/a.R", "r", "1.0"), false, false},
      {open("file:///p/a b.R", "r"), false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params);
    const auto got = decode<DidOpenTextDocumentParams>(Json::parse(c.params));
    ASSERT_EQ(got.has_value(), c.reads);
    if (got) {
      EXPECT_EQ(is_description_document(got->text_document), c.description);
      EXPECT_EQ(got->text_document.text, "x <- 1\n");
    }
  }
  // By position, the outer array holds the one parameter, and the inner one holds uri, languageId,
  // version and text.
  EXPECT_TRUE(reads<DidOpenTextDocumentParams>(R"([["file:///a.R", "r", 0, ""]])"));
}

TEST(SyncNotifications, CloseAndConfiguration) {
  EXPECT_TRUE(reads<DidCloseTextDocumentParams>(R"({"textDocument": {"uri": "file:///a.R"}})"));
  EXPECT_FALSE(reads<DidCloseTextDocumentParams>(R"({"textDocument": {}})"));
  // Null is a value the settings may have; leaving the field out is an error.
  const auto null_settings =
      decode<DidChangeConfigurationParams>(Json::parse(R"({"settings": null})"));
  ASSERT_TRUE(null_settings);
  EXPECT_TRUE(null_settings->settings.is_null());
  EXPECT_FALSE(reads<DidChangeConfigurationParams>("{}"));
  const auto settings =
      decode<DidChangeConfigurationParams>(Json::parse(R"({"settings": {"orvex": {"a": [1]}}})"));
  EXPECT_EQ(settings->settings["orvex"]["a"][0], 1);
}

TEST(WorkspaceNotifications, ListElementsThatDoNotReadAreSkipped) {
  // Three of the seven entries stay. The types 0, -1 and 4 are kept as they came, since any 32-bit
  // integer reads; a string, a fraction, 2147483648 and a URI with a space each drop their own
  // entry only.
  const auto watched = decode<DidChangeWatchedFilesParams>(Json::parse(
      R"({"changes": [{"uri": "file:///a.R", "type": 0}, {"uri": "file:///b.R", "type": "1"},)"
      R"( {"uri": "a b", "type": 1}, ["https://x/y", -1], {"uri": "c.R", "type": 1.5},)"
      R"( {"uri": "d.R", "type": 2147483648}, {"uri": "e.R", "type": 4}]})"));
  ASSERT_TRUE(watched);
  ASSERT_EQ(watched->changes.size(), 3u);
  EXPECT_EQ(watched->changes[0].type, 0);
  EXPECT_EQ(watched->changes[1].uri.text(), "https://x/y");
  EXPECT_EQ(watched->changes[2].type, 4);
  EXPECT_TRUE(
      decode<DidChangeWatchedFilesParams>(Json::parse(R"({"changes": []})"))->changes.empty());
  // Only elements are skipped: the list itself must be there and be an array.
  EXPECT_FALSE(reads<DidChangeWatchedFilesParams>(R"({"changes": null})"));
  EXPECT_FALSE(reads<DidChangeWatchedFilesParams>(R"({})"));

  // What Neovim 0.7 sends when a folder is added.
  const auto folders = decode<DidChangeWorkspaceFoldersParams>(Json::parse(
      R"({"event": {"added": [{"uri": "file:///w", "name": "w"}, {"uri": "file:///v"}],)"
      R"( "removed": [[]]}})"));
  ASSERT_TRUE(folders);
  // The folder without a name is skipped, and so is the empty array in `removed`.
  ASSERT_EQ(folders->event.added.size(), 1u);
  EXPECT_EQ(folders->event.added[0].name, "w");
  EXPECT_TRUE(folders->event.removed.empty());
  // Both lists are required, even when one has nothing to say.
  EXPECT_FALSE(reads<DidChangeWorkspaceFoldersParams>(R"({"event": {"added": []}})"));
  EXPECT_TRUE(reads<DidChangeWorkspaceFoldersParams>(R"({"event": [[], []]})"));

  // The old URI is kept as plain text, so one that is no URI still reads. The second entry fails
  // because its oldUri is a number.
  const std::string renames =
      R"({"files": [{"oldUri": "not a uri", "newUri": "file:///b.R"}, {"oldUri": 1, "newUri": "x"}]})";
  const auto did = decode<DidRenameFilesParams>(Json::parse(renames));
  ASSERT_TRUE(did);
  ASSERT_EQ(did->files.size(), 1u);
  EXPECT_EQ(did->files[0].old_uri, "not a uri");
  // The request reads every entry: one that does not read fails it.
  EXPECT_FALSE(reads<RenameFilesParams>(renames));
  EXPECT_TRUE(reads<RenameFilesParams>(R"({"files": [["a", "b"]]})"));
  EXPECT_TRUE(reads<RenameFilesParams>(R"({"files": []})"));
  EXPECT_FALSE(reads<RenameFilesParams>(R"({})"));
  EXPECT_FALSE(reads<DidRenameFilesParams>(R"({})"));
}

} // namespace
} // namespace orvex::lsp::protocol
