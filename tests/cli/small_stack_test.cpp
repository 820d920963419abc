// Deeply nested code on a small stack (`ulimit -s 256`): every command reads
// it as it does with the usual stack, or says it is nested too deeply; none
// dies on a signal. Threads the program makes take the stack size it sets,
// not the inherited limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/binary_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::cli::testing {
namespace {

std::string nested(const std::string &open, const std::string &close, int depth) {
  std::string text = "x <- ";
  for (int i = 0; i < depth; ++i) {
    text += open;
  }
  text += "1";
  for (int i = 0; i < depth; ++i) {
    text += close;
  }
  return text + "\n";
}

TEST(SmallStack, DeepCodeIsReadAsOnTheUsualStack) {
  orvex::testing::TempDir dir;
  struct Shape {
    const char *name;
    std::string text;
  };
  const Shape shapes[] = {
      {"parentheses", nested("(", ")", 400)},
      {"braces", nested("{", "}", 400)},
      {"calls", nested("f(", ")", 400)},
      {"functions", nested("function() ", "", 400)},
      {"past the depth limit", nested("(", ")", 2000)},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"parse", "--quiet"}, {"format", "--check"}, {"lint", "--no-config"}};
  std::vector<std::string> targets;
  for (const Shape &shape : shapes) {
    targets.push_back(dir.write(std::string(shape.name) + ".R", shape.text));
  }
  // A whole folder is read on the pool's workers.
  targets.emplace_back(".");
  for (const std::string &target : targets) {
    for (std::vector<std::string> args : commands) {
      if (target == "." && args.front() == "parse") {
        continue;
      }
      args.push_back(target);
      SCOPED_TRACE(target + ": " + args.front());
      BinaryOptions usual;
      usual.working_directory = dir.path();
      usual.environment["ORVEX_CACHE_DIR"] = dir / "cache";
      BinaryOptions small = usual;
      small.stack_limit = 256 * 1024;
      const BinaryRun expected = run_orvex(args, usual);
      const BinaryRun run = run_orvex(args, small);
      ASSERT_GE(expected.exit_code, 0);
      ASSERT_LE(expected.exit_code, 2) << expected.err;
      EXPECT_EQ(run.exit_code, expected.exit_code) << run.err;
      EXPECT_EQ(run.out, expected.out);
      EXPECT_EQ(run.err, expected.err);
    }
  }
}

} // namespace
} // namespace orvex::cli::testing
