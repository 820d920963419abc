// Golden tree dumps: every `tests/parser/data/{ok,err}/*.R` is parsed and its
// dump, followed by its diagnostics, is compared with the `.dump` file beside
// it. A file under `ok/` must parse without diagnostics, one under `err/` with
// at least one. `ORVEX_BLESS=1` rewrites the expectations; a missing one is
// written and the test fails, so that a new case is always reviewed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/dump.hpp"
#include "orvex-parser/parser/escapes.hpp"
#include "orvex-parser/parser/expr.hpp"
#include "tests/parser/parser_test_support.hpp"

namespace orvex::parser {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What `orvex parse` prints for the file: the dump, an empty line, and the
// diagnostics as it writes them to standard error.
std::string expectation_of(const cst::ParseResult &result) {
  std::string out = dump::dump_tree(result.root()) + "\n";
  for (const cst::ParseError &error : result.errors) {
    out += "error[" + std::to_string(error.span.start) + ".." + std::to_string(error.span.end) +
           "]: " + error.message + "\n";
  }
  return out;
}

// The first differing line of two texts, for the failure message.
std::string first_difference(const std::string &expected, const std::string &actual) {
  std::istringstream a(expected);
  std::istringstream b(actual);
  std::string line_a;
  std::string line_b;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, line_a));
    const bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) {
      return "the texts differ in their final line break";
    }
    if (line_a != line_b || more_a != more_b) {
      return "line " + std::to_string(line) + ":\n- " + (more_a ? line_a : "<end>") + "\n+ " +
             (more_b ? line_b : "<end>");
    }
  }
}

std::vector<fs::path> cases_in(const std::string &folder) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(ORVEX_SOURCE_DIR) / "tests/parser/data" / folder;
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".R") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void check_folder(const std::string &folder, bool expect_errors) {
  const bool bless = std::getenv("ORVEX_BLESS") != nullptr;
  const std::vector<fs::path> files = cases_in(folder);
  ASSERT_FALSE(files.empty()) << "no cases in " << folder;
  for (const fs::path &file : files) {
    SCOPED_TRACE(file.string());
    const std::string text = read_bytes(file);
    const cst::ParseResult result = testing::parse_text(text);
    EXPECT_EQ(testing::check_tree(text, result), "");
    if (expect_errors) {
      EXPECT_FALSE(result.errors.empty()) << "an err/ case parses without diagnostics";
    } else {
      EXPECT_TRUE(result.errors.empty()) << "an ok/ case has diagnostics";
    }
    const std::string actual = expectation_of(result);
    fs::path expected_path = file;
    expected_path.replace_extension(".dump");
    const bool exists = fs::exists(expected_path);
    if (bless || !exists) {
      std::ofstream(expected_path, std::ios::binary) << actual;
      if (!exists && !bless) {
        ADD_FAILURE() << "wrote the missing expectation " << expected_path.string();
      }
      continue;
    }
    const std::string expected = read_bytes(expected_path);
    EXPECT_TRUE(expected == actual) << first_difference(expected, actual);
  }
}

TEST(Golden, OkFilesParseCleanlyToTheirDumps) { check_folder("ok", false); }

TEST(Golden, ErrFilesGiveTheirDumpsAndDiagnostics) { check_folder("err", true); }

// The parser builds a large file's tree while it runs, and lets go of the
// tokens it has passed; the tree and diagnostics must be those of a parse
// that keeps every token to the end. The clean cases, joined many times over
// (so that hand-overs fall after roxygen blocks, long statements and every
// construct), then every error case (some leave a bracket open to the end),
// are parsed both ways. In a checked build, a token read after its release
// throws.
TEST(Golden, ATreeBuiltWhileTokensAreReleasedIsTheTreeOfAllTheTokens) {
  std::string text;
  for (int round = 0; round < 24; ++round) {
    for (const fs::path &file : cases_in("ok")) {
      text += read_bytes(file);
      text += "\n";
    }
  }
  for (const fs::path &file : cases_in("err")) {
    text += read_bytes(file);
    text += "\n";
  }
  auto lex = [&text] {
    lexer::TokenList tokens = core::split_closing_brackets(lexer::lex(text, true));
    cst::ParseResult result;
    escapes::push_nul_escape_errors(tokens, result.errors);
    escapes::push_unterminated_error(tokens, result.errors);
    return std::pair(std::move(tokens), std::move(result));
  };

  auto [tokens, whole] = lex();
  cst::TreeBuilder whole_builder(SharedText(text), cst::Language::R);
  expr::Parser(tokens, whole_builder, whole.errors, true).parse_file();
  whole.tree = whole_builder.finish();

  struct CountingSink final : expr::ProgressSink {
    lexer::TokenList *lexed = nullptr;
    int pieces = 0;
    void reached(std::uint64_t tokens_done) override {
      ++pieces;
      lexed->release_before(tokens_done);
    }
  };
  auto [streamed_tokens, streamed] = lex();
  CountingSink sink;
  sink.lexed = &streamed_tokens;
  cst::TreeBuilder streamed_builder(SharedText(text), cst::Language::R);
  expr::Parser(streamed_tokens, streamed_builder, streamed.errors, true, &sink).parse_file();
  streamed.tree = streamed_builder.finish();
  EXPECT_GT(sink.pieces, 8) << "the text is too short to test";

  core::ParseOptions options;
  options.roxygen_markdown = true;
  const cst::ParseResult parsed = core::parse(text, options);

  const std::string expected = expectation_of(whole);
  const cst::ParseResult *const results[] = {&streamed, &parsed};
  for (const cst::ParseResult *result : results) {
    EXPECT_EQ(testing::check_tree(text, *result), "");
    const std::string actual = expectation_of(*result);
    EXPECT_TRUE(expected == actual) << first_difference(expected, actual);
    EXPECT_EQ(result->tree->node_count(), whole.tree->node_count());
  }
}

} // namespace
} // namespace orvex::parser
