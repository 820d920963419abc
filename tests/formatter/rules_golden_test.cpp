// Golden cases of the construct rules: each `data/rules/<name>.R` formatted
// at the width its first line asks for (`# line-width: 40`, else 80) must
// equal `<name>.out`. With ORVEX_BLESS=1 the expectations are rewritten; a
// missing one is written and the case fails, so that it gets reviewed.
#include <cstdlib>
#include <fstream>

#include "tests/formatter/rules_test_support.hpp"

namespace orvex::formatter::rules_test {
namespace {

class RulesGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(RulesGolden, FormatsToExpectedText) {
  const std::filesystem::path input_path = golden_dir() / (GetParam() + ".R");
  const std::filesystem::path expected_path = golden_dir() / (GetParam() + ".out");
  const std::string input = read_file(input_path);
  const std::string actual = format_or_message(input, golden_width(input));
  const bool bless = std::getenv("ORVEX_BLESS") != nullptr;
  if (bless || !std::filesystem::exists(expected_path)) {
    std::ofstream(expected_path, std::ios::binary) << actual;
    if (!bless) {
      FAIL() << "no expectation for " << GetParam() << "; written, review it";
    }
    return;
  }
  EXPECT_EQ(actual, read_file(expected_path)) << "case " << input_path;
}

INSTANTIATE_TEST_SUITE_P(Cases, RulesGolden, ::testing::ValuesIn(golden_case_names()),
                         [](const ::testing::TestParamInfo<std::string> &case_info) {
                           return case_info.param;
                         });

} // namespace
} // namespace orvex::formatter::rules_test
