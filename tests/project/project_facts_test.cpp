// Every fact of every fixture file and package builds without failing, the
// broken parser fixtures included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/project/class_defs.hpp"
#include "src/project/package_graph.hpp"
#include "src/project/package_references.hpp"
#include "src/project/promise_seeds.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/project/source_edges.hpp"
#include "src/project/top_level_events.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::project {
namespace {

namespace fs = std::filesystem;

TEST(ProjectFacts, EveryFixtureFileAndPackageGivesItsFacts) {
  // Paths are gathered before anything is parsed, so the size check below runs ahead of the first
  // file.
  std::vector<Path> paths;
  for (const char *folder : {"tests/fixtures", "tests/parser/data"}) {
    for (const auto &entry :
         fs::recursive_directory_iterator(fs::path(ORVEX_SOURCE_DIR) / folder)) {
      // The extension must match exactly, case included, so `.r` and `.Rmd` files are passed over.
      if (entry.is_regular_file() && entry.path().extension() == ".R") {
        paths.emplace_back(entry.path().string());
      }
    }
  }
  // Without this check an empty list would let the loop below pass without testing anything.
  ASSERT_GT(paths.size(), 20U);
  for (const Path &path : paths) {
    SCOPED_TRACE(path.str());
    std::ifstream in(path.str(), std::ios::binary);
    // The parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The results are discarded: only an exception fails a file, and the loop then goes on to the
    // next one. The parse comes first because the model and the collectors all read its tree. The
    // macro takes a single argument, so a comma in this block must stand inside parentheses.
    EXPECT_NO_THROW({
      const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
      const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
      const std::optional<Path> base = path.parent();
      (void)deps::collect_package_references(parsed.root(), model);
      (void)classes::collect_class_defs(parsed.root());
      (void)roxygen::collect_roxygen_topics(parsed.root());
      (void)source::collect_source_edges(parsed.root(), base);
      (void)source::collect_top_level_events(parsed.root(), base, model);
      (void)promises::collect_promise_seeds(parsed.root(), model);
    });
  }
}

} // namespace
} // namespace orvex::project
