// Static argument matching: exact names first, then unique prefixes of the
// formals before the dots, then positions, earlier actuals first.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/semantic/symbols.hpp"

namespace {

using orvex::semantic::match_call_argument;
using orvex::semantic::match_call_arguments;
using Names = std::vector<std::optional<std::string_view>>;
using Formals = std::vector<std::string_view>;

// The formals of `utils::download.file`, a list with dots in the middle of
// the matching rules' cases.
constexpr std::array<std::string_view, 9> kDownloadFileFormals = {
    "url", "destfile", "method", "quiet", "mode", "cacheOK", "extra", "headers", "..."};

// Both names are the same `std::nullopt`, so the compiler cannot tell them apart. Use `kUnnamed`
// for inputs and `kNone` for results, so that a row shows which is meant.
constexpr std::nullopt_t kUnnamed = std::nullopt;
constexpr std::nullopt_t kNone = std::nullopt;

// The array as a `Formals` vector, the type `Case` holds. The rows of `kCases` copy it while they
// are initialised, and that runs in order of definition, so it has to stay above them.
const Formals kDownloadFile(kDownloadFileFormals.begin(), kDownloadFileFormals.end());

// Renders a list for failure messages: `{"url", nullopt}` becomes `(url, -)`, and an empty list
// `()`.
std::string show(const Names &names) {
  std::string text = "(";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += i == 0 ? "" : ", ";
    text += names[i] ? std::string(*names[i]) : "-";
  }
  return text + ")";
}

// Legend: the formals, the name of each actual (kUnnamed for a positional
// one), and the formal each actual binds to (kNone when it binds nothing).
struct Case {
  const char *what;
  Formals formals;
  // Runs parallel to `expected`: entry i there is the result for actual i, so both lists need the
  // same length.
  Names actuals;
  // In the order of the actuals, not of the formals. With formals a, b, c and actuals `-, -, "a"`,
  // the name takes a first and the positionals share what is left, which gives b, c, a.
  Names expected;
};

// The rows mostly pin down how the passes interact. For formals xa, xb and actuals "x", "xa", the
// exact pass gives xa to the second actual, so "x" then fits only xb. In "m" against method and
// mode both fit, so it binds nothing, and the positional after it still gets url because a failed
// name uses up no formal.
const Case kCases[] = {
    {"download.file(a, b, quiet = TRUE)",
     kDownloadFile,
     {kUnnamed, kUnnamed, "quiet"},
     {"url", "destfile", "quiet"}},
    {"a unique prefix binds, and the positional skips what it took",
     kDownloadFile,
     {kUnnamed, "dest"},
     {"url", "destfile"}},
    {"an ambiguous prefix (method, mode) binds nothing and is not positional",
     kDownloadFile,
     {"m", kUnnamed},
     {kNone, "url"}},
    {"an exact name wins over a prefix of another formal",
     kDownloadFile,
     {"mode", "m"},
     {"mode", "method"}},
    {"a name no formal has binds nothing", kDownloadFile, {"verbose", kUnnamed}, {kNone, "url"}},
    {"a formal after the dots is not matched by a prefix", {"f", "...", "fill"}, {"fi"}, {kNone}},
    {"a formal after the dots is matched by its full name",
     {"f", "...", "fill"},
     {"fill"},
     {"fill"}},
    {"positionals past the leading formals go to the dots",
     {"f", "...", "fill"},
     {kUnnamed, kUnnamed, kUnnamed},
     {"f", kNone, kNone}},
    {"the second of two equal names takes the formal its name is a prefix of",
     {"x", "xy"},
     {"x", "x"},
     {"x", "xy"}},
    {"a prefix already taken exactly leaves the other formal unique",
     {"xa", "xb"},
     {"x", "xa"},
     {"xb", "xa"}},
    {"the earlier of two prefixes of one formal binds it",
     {"value", "other"},
     {"val", "va"},
     {"value", kNone}},
    {"an exact name is found wherever the actual stands",
     {"a", "b", "c"},
     {kUnnamed, kUnnamed, "a"},
     {"b", "c", "a"}},
    {"positionals beyond the formals without dots bind nothing",
     {"a", "b"},
     {kUnnamed, kUnnamed, kUnnamed},
     {"a", "b", kNone}},
    {"leading dots: positionals bind nothing",
     {"...", "a", "b"},
     {kUnnamed, kUnnamed},
     {kNone, kNone}},
    {"leading dots: a prefix binds nothing", {"...", "a", "b"}, {"b", "al"}, {"b", kNone}},
    {"leading dots: a full name binds", {"...", "alpha", "b"}, {"al", "alpha"}, {kNone, "alpha"}},
    {"an actual named ... does not bind the dots",
     {"x", "...", "y"},
     {"...", kUnnamed},
     {kNone, "x"}},
    {"an actual named ... does not bind the dots by prefix either", {"...", "x"}, {"..."}, {kNone}},
    {"only the first ... is the dots: no prefix matching after it",
     {"a", "...", "b", "...", "bc"},
     {"b", kUnnamed, kUnnamed, "bc"},
     {"b", "a", kNone, "bc"}},
    {"names are case-sensitive", {"x", "X"}, {"X", kUnnamed}, {"X", "x"}},
    {"no formals: everything binds nothing", {}, {kUnnamed, "a"}, {kNone, kNone}},
    {"no actuals", {"a"}, {}, {}},
};

TEST(MatchCallArguments, BindsByExactNameThenUniquePrefixThenPosition) {
  for (const Case &c : kCases) {
    const Names matched = match_call_arguments(c.actuals, c.formals);
    // Compares length and text, not addresses; a result that copied the names would pass here.
    // `EXPECT` lets the remaining rows run after a mismatch.
    EXPECT_EQ(matched, c.expected)
        << c.what << ": got " << show(matched) << ", want " << show(c.expected);
  }
}

// The bound names are views of the formals given, not copies, so callers
// can find a formal's index from the view.
TEST(MatchCallArguments, ResultsViewTheFormals) {
  // One actual for each way of binding: url by position, destfile by prefix, quiet by exact name.
  // All three must bind for the check below to apply.
  const Names actuals = {kUnnamed, "dest", "quiet"};
  for (const auto &formal : match_call_arguments(actuals, kDownloadFileFormals)) {
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(formal.has_value());
    // Pointer and size are compared because `==` on views would also accept equal text stored
    // elsewhere.
    const bool inside = std::ranges::any_of(kDownloadFileFormals, [&](std::string_view f) {
      return f.data() == formal->data() && f.size() == formal->size();
    });
    EXPECT_TRUE(inside) << *formal;
  }
}

// Here "m" is ambiguous, the positional takes url, and "qu" is a prefix of quiet alone.
TEST(MatchCallArgument, GivesTheFormalOfOnePosition) {
  const Names actuals = {"m", kUnnamed, "qu"};
  EXPECT_EQ(match_call_argument(actuals, kDownloadFileFormals, 0), std::nullopt);
  EXPECT_EQ(match_call_argument(actuals, kDownloadFileFormals, 1),
            std::optional<std::string>("url"));
  EXPECT_EQ(match_call_argument(actuals, kDownloadFileFormals, 2),
            std::optional<std::string>("quiet"));
  // past the last actual
  EXPECT_EQ(match_call_argument(actuals, kDownloadFileFormals, 3), std::nullopt);
  EXPECT_EQ(match_call_argument(actuals, kDownloadFileFormals, 5), std::nullopt);
  // Position 1 is a real actual here, so the empty result comes from the empty formals and not
  // from the index.
  EXPECT_EQ(match_call_argument(actuals, {}, 1), std::nullopt);
}

} // namespace
