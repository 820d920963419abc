// The names of the objects in a file `save()` wrote: each compression R
// offers, both format versions, and inputs that are no such file or are cut
// short, which give an error and never a crash.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/file_io.hpp"
#include "orvex-base/path.hpp"
#include "src/rindex/saved_objects.hpp"

namespace orvex::rindex {
namespace {

// Written by R 4.2: `save(lookup_table, helper_fn, cache_env, file =,
// compress =)` with a data frame, a function and an environment, in each
// compression; `version = 2` and `ascii = TRUE` saves of `lookup_table`; and
// `save(list = character(), file =)`.
std::string fixture(std::string_view name) {
  const Path path = Path(ORVEX_SOURCE_DIR)
                        .join(Path("tests/fixtures/saved_objects"))
                        .join(Path(std::string(name)));
  Result<std::string> bytes = read_file(path);
  EXPECT_TRUE(bytes) << path.str();
  return bytes ? std::move(*bytes) : std::string();
}

TEST(SavedObjectNames, ReadsTheNamesOfEveryCompressionAndVersion) {
  const std::vector<std::string> all = {"lookup_table", "helper_fn", "cache_env"};
  struct Case {
    std::string_view file;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"sysdata-gzip.rda", all},  {"sysdata-bzip2.rda", all},           {"sysdata-xz.rda", all},
      {"sysdata-plain.rda", all}, {"sysdata-v2.rda", {"lookup_table"}}, {"sysdata-empty.rda", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    auto names = saved_object_names(fixture(c.file));
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(*names, c.names);
  }
}

TEST(SavedObjectNames, AnythingElseIsAnErrorValue) {
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"text", "x <- 1\n"},
      {"an RDS file, not a save", "X\n\0\0\0\3"},
      {"an ASCII save", fixture("sysdata-ascii.rda")},
      {"only the header", "RDX3\n"},
  };
  // Every cut of each compressed file, and of the plain one, is refused.
  for (const std::string_view file :
       {"sysdata-gzip.rda", "sysdata-bzip2.rda", "sysdata-xz.rda", "sysdata-plain.rda"}) {
    const std::string whole = fixture(file);
    for (std::size_t length = 0; length + 1 < whole.size(); length += 7) {
      cases.push_back(
          {std::string(file) + " cut at " + std::to_string(length), whole.substr(0, length)});
    }
    std::string flipped = whole;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
    cases.push_back({std::string(file) + " with a changed byte", flipped});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto names = saved_object_names(c.bytes);
    // A changed byte inside a value may still decode: then the names are
    // still the file's, never garbage.
    if (names) {
      EXPECT_LE(names->size(), 3U);
    }
    if (c.what.find("changed") == std::string::npos) {
      EXPECT_FALSE(names);
    }
  }
}

TEST(SavedObjectNames, StopsAtTheDecompressionCap) {
  for (const std::string_view file : {"sysdata-gzip.rda", "sysdata-bzip2.rda", "sysdata-xz.rda"}) {
    SCOPED_TRACE(file);
    auto names = saved_object_names(fixture(file), 64);
    ASSERT_FALSE(names);
    EXPECT_NE(names.error().find("more than 64 bytes"), std::string::npos) << names.error();
  }
}

} // namespace
} // namespace orvex::rindex
