// Document links: the files that string literals name, inside the
// workspace or beside the document, and the values that never name one.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "src/ide/links.hpp"
#include "tests/ide/parsed_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::ide {
namespace {

using testing::ParsedText;

// Records every path the links ask about, and answers from the real file
// system.
class RecordingProbe : public FileProbe {
public:
  [[nodiscard]] std::optional<Path> canonical(const Path &path) const override {
    // The path is recorded before the real probe is asked, so a question about a missing file
    // counts as well.
    asked.push_back(path.str());
    return FileProbe::canonical(path);
  }
  [[nodiscard]] FileKind kind(const Path &path) const override {
    asked.push_back(path.str());
    return FileProbe::kind(path);
  }
  // Mutable because the overridden methods are const and still have to record what they were
  // asked.
  mutable std::vector<std::string> asked;
};

TEST(Links, OnlyFilesInsideTheWorkspaceOrBesideTheDocument) {
  // The secret is a real file in a directory of its own, so a refused link to it cannot be
  // explained by the file being absent.
  const orvex::testing::TempDir outside;
  const std::string secret = outside.write("secret.txt", "s");
  const orvex::testing::TempDir workspace;
  workspace.write("R/data.csv", "1");
  workspace.write("data/raw.csv", "2");
  workspace.make_directory("R/sub");
  // Both links stand in `R`, and only where they lead differs: the first leaves the workspace, the
  // second goes to another directory within it. The expected results therefore depend on the
  // resolved path, not on the place of the link.
  std::filesystem::create_symlink(secret, workspace / "R/escape.csv");
  std::filesystem::create_symlink(workspace / "data/raw.csv", workspace / "R/inner.csv");
  // The document's directory is one level below the workspace root, so `../data/raw.csv` leaves
  // the directory without leaving the workspace.
  const Path directory(workspace / "R");

  struct Case {
    const char *name;
    std::string value;
    // The path as joined, with `..` and link names left as they were written; none when no link is
    // expected.
    std::optional<std::string> target;
    /// Refused before any question to the file system.
    bool untouched = false;
  };
  const std::vector<Case> cases = {
      {"beside the document", "data.csv", workspace / "R/data.csv"},
      {"up and into the workspace", "../data/raw.csv", workspace / "R/../data/raw.csv"},
      {"a link to a file in the workspace", "inner.csv", workspace / "R/inner.csv"},
      {"a directory", "sub", std::nullopt},
      {"a missing file", "missing.csv", std::nullopt},
      {"a link leading out", "escape.csv", std::nullopt},
      {"up out of the workspace", "../../../../../../../../.." + secret, std::nullopt, true},
      {"absolute", secret, std::nullopt, true},
      {"the home directory", "~/secret.txt", std::nullopt, true},
      {"a network path", "//server/share/secret.txt", std::nullopt, true},
      {"a UNC path", "\\\\server\\share", std::nullopt, true},
      {"a URL", "https://example.com/secret.txt", std::nullopt, true},
      {"a file URL", "file://" + secret, std::nullopt, true},
      {"a drive", "C:/secret.txt", std::nullopt, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "read.csv(\"" + c.value + "\")";
    const ParsedText doc(text);
    const auto candidates = link_candidates(doc.root());
    // A new probe for each case, so that `asked` holds the questions about this value alone.
    RecordingProbe probe;
    const auto links =
        document_links(candidates, LinkPlaces{directory, {Path(workspace.path())}}, probe);
    if (c.target) {
      ASSERT_EQ(links.size(), 1U);
      EXPECT_EQ(links[0].target.str(), *c.target);
      // The span takes in the quotes. `read.csv(` is 9 bytes long, and two quotes plus the value
      // follow: for `data.csv`, 8 bytes, the span is 9 to 19.
      EXPECT_EQ(links[0].span, (cst::TextSpan{9, static_cast<std::uint32_t>(11 + c.value.size())}));
    } else {
      EXPECT_TRUE(links.empty());
    }
    // An empty result alone would not show this, since a value refused after a look at the disk
    // gives no links either. The message is built only on failure, when `asked` has a first
    // element.
    if (c.untouched) {
      EXPECT_TRUE(probe.asked.empty()) << probe.asked.front();
    }
  }

  // Without a directory nothing is asked, not even for a relative name.
  const ParsedText doc("source('data.csv'); source('data.csv')");
  RecordingProbe probe;
  const auto candidates = link_candidates(doc.root());
  EXPECT_TRUE(document_links(candidates, LinkPlaces{std::nullopt, {Path(workspace.path())}}, probe)
                  .empty());
  EXPECT_TRUE(probe.asked.empty());
  // The same file twice gives two links.
  EXPECT_EQ(document_links(candidates, LinkPlaces{directory, {}}).size(), 2U);
}

TEST(Links, ValuesThatNeverNameAFile) {
  for (const char *value :
       {"", "/x", "\\x", "~", "~/x", "C:x", "https:x", "file:x", "a\tb", "a\x7f"}) {
    EXPECT_FALSE(is_link_value(value)) << value;
  }
  // A colon alone does not rule a value out: `1:2` is accepted, while `C:x` and `https:x` above,
  // with letters before the colon, are refused.
  for (const char *value : {"x.csv", "data/x.csv", "../x", "1:2", ".hidden"}) {
    EXPECT_TRUE(is_link_value(value)) << value;
  }
}

} // namespace
} // namespace orvex::ide
