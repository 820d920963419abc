// Every quick fix offered on the fixture packages, applied as an editor
// applies it: it edits only the requesting document, the result parses and
// keeps every comment, and a safe fix's finding is gone when the text is
// linted again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex-base/file_io.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/single_file.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/text/buffer.hpp"
#include "tests/support/handler_run.hpp"

namespace orvex::lsp {
namespace {

namespace fs = std::filesystem;

// Asks the code action handler for the fixes of whole fixture files and applies each quick fix, on
// its own, to a copy of the original text. The fixed text is then measured against the original:
// it must parse, hold the same comment lines, and, for a fix not marked unsafe, hold fewer
// findings of the rule it answers. The file list is sorted because directory iteration has no
// fixed order, so the runs and their failure traces keep one order.
std::vector<fs::path> fixture_r_files() {
  std::vector<fs::path> files;
  const fs::path fixtures = fs::path(ORVEX_SOURCE_DIR) / "tests" / "fixtures";
  for (const fs::path &package :
       {fixtures / "quick_fixes", fixtures / "sample_package", fixtures / "projects" / "pg_graph_a",
        fixtures / "projects" / "pg_native"}) {
    // The iterator throws when the directory does not exist, so each package listed here needs an
    // `R` directory.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(package / "R")) {
      if (entry.is_regular_file() && entry.path().extension() == ".R") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The lines of the comments and roxygen blocks, each trimmed, sorted: a fix
// may move a comment or join two blocks, never drop one.
std::vector<std::string> comments_of(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  std::vector<std::string> out;
  const auto add_lines = [&](std::string_view comment) {
    std::size_t start = 0;
    // The bound is `<=` because start moves one past each line break. For "a\nb" the lines are at
    // 0 and 2, then start becomes 4, past the size of 3, and the loop ends; a text ending in a
    // line break gives one last empty line, which is dropped below.
    while (start <= comment.size()) {
      std::size_t end = comment.find('\n', start);
      if (end == std::string_view::npos) {
        end = comment.size();
      }
      const std::string_view line = trim(comment.substr(start, end - start));
      if (!line.empty()) {
        out.emplace_back(line);
      }
      start = end + 1;
    }
  };
  // Two passes are needed: plain comments are tokens of the tree, while roxygen blocks are nodes.
  for (std::uint32_t i = 0; i < parsed.tree->token_count(); ++i) {
    const cst::CstToken token = parsed.tree->token(cst::TokenId(i));
    if (token.kind() == cst::CstKind::COMMENT) {
      add_lines(token.text());
    }
  }
  for (std::uint32_t i = 0; i < parsed.tree->node_count(); ++i) {
    const cst::CstNode node = parsed.tree->node(cst::NodeId(i));
    if (node.kind() == cst::CstKind::ROXYGEN_BLOCK) {
      add_lines(node.text());
    }
  }
  // Sorting makes the order irrelevant but keeps duplicates, so losing one of two equal comments
  // still shows up as a difference.
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t findings_of_rule(const linter::Diagnostics &findings, std::string_view rule) {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(),
                    [&](const linter::LintDiagnostic &finding) { return finding.rule == rule; }));
}

TEST(QuickFixFixtures, EveryFixEditsOnlyItsDocumentAndKeepsTheCode) {
  // Counts the fixes tried, so the test cannot pass merely because no fix was offered.
  std::size_t offered = 0;
  for (const fs::path &file : fixture_r_files()) {
    SCOPED_TRACE(file.string());
    const Path path(file.string());
    const std::string uri = protocol::path_to_file_uri(path)->text();
    Result<std::string> read = read_file(path);
    ASSERT_TRUE(read.has_value());
    const text::SharedTextBuffer buffer(*text::TextBuffer::create(*read));
    const std::string_view text = buffer->text().view();
    handlers::CodeActionInput input;
    input.range = protocol::Range{protocol::Position{0, 0},
                                  protocol::Position{buffer->index().line_count(), 0}};
    input.path = path;
    input.reach = ide::LintReach::Path;
    // The server's database holds every open document's text.
    incremental::IncrementalDatabase db;
    (void)db.upsert_source_file(path, buffer->text());
    const nlohmann::json actions = testing::run_handler(
        &db, true, handlers::Document{uri, path, handlers::DocumentKind::R, 1, buffer, nullptr},
        protocol::RequestMethod::CodeAction, &handlers::code_actions, std::move(input));
    // Linted with the same default configuration as the fixed text below, so the two counts can be
    // compared.
    const linter::Diagnostics before =
        *ide::lint_source_in_memory(path, text, config::LintConfig{});
    const std::vector<std::string> comments = comments_of(text);
    for (const nlohmann::json &action : actions) {
      if (action.at("kind") != "quickfix") {
        continue;
      }
      const std::string title = action.at("title").get<std::string>();
      SCOPED_TRACE(title);
      ++offered;
      ASSERT_TRUE(action.contains("edit"));
      const nlohmann::json &changes = action.at("edit").at("changes");
      // One changed document, which must be the requesting one, with one edit in it, so there is
      // no second edit whose position could shift.
      ASSERT_EQ(changes.size(), 1U);
      ASSERT_EQ(changes.begin().key(), uri);
      const nlohmann::json &edits = changes.begin().value();
      ASSERT_EQ(edits.size(), 1U);
      // Turns a protocol position, a line and a count of UTF-16 units, into an offset in the
      // buffer's text; a line with characters outside ASCII would be cut at the wrong place if the
      // count were taken as bytes.
      const auto offset = [&](const nlohmann::json &at) {
        return buffer->index().position_to_offset(
            text::Position{at.at("line").get<std::uint32_t>(),
                           at.at("character").get<std::uint32_t>()},
            text::PositionEncoding::Utf16, text::LineBreaks::Protocol);
      };
      std::string fixed(text);
      // Both offsets come from the original buffer, never from the text being changed. A range
      // from offset 4 to 7 replaces 7 - 4 = 3 bytes.
      const std::uint64_t start = offset(edits[0].at("range").at("start"));
      fixed.replace(start, offset(edits[0].at("range").at("end")) - start,
                    edits[0].at("newText").get<std::string>());
      EXPECT_TRUE(parser::core::parse(fixed, parser::core::ParseOptions{}).ok()) << fixed;
      EXPECT_EQ(comments_of(fixed), comments) << fixed;
      ASSERT_TRUE(action.contains("diagnostics"));
      // The first diagnostic attached to the action names the rule whose findings are counted.
      const std::string rule = action.at("diagnostics").front().at("code").get<std::string>();
      if (!title.ends_with(" (unsafe)")) {
        const linter::Diagnostics after =
            *ide::lint_source_in_memory(path, fixed, config::LintConfig{});
        // Fewer rather than none, because one fix answers one finding and the file may hold more
        // of the same rule: 3 before allows at most 2 after.
        EXPECT_LT(findings_of_rule(after, rule), findings_of_rule(before, rule)) << fixed;
      }
    }
  }
  EXPECT_GT(offered, 0U) << "the fixtures hold findings with fixes";
}

} // namespace
} // namespace orvex::lsp
