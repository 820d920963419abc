// Losslessness on inputs nobody wrote: random bytes, random R-ish token soup
// and mutations of real R files. Every parse must give back its input, nest
// its spans and stay within the depth bound. Fixed seeds keep runs
// reproducible; the sizes keep the suite to about a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/parser/parser_test_support.hpp"

namespace orvex::parser {
namespace {

namespace fs = std::filesystem;

// Pieces that reach the parser's corners when strung together at random.
const std::vector<std::string> kPieces = {"x",           "f",
                                          "(",           ")",
                                          "[",           "]",
                                          "[[",          "]]",
                                          "{",           "}",
                                          ",",           ";",
                                          "\n",          " ",
                                          "\t",          "\r",
                                          "+",           "-",
                                          "*",           "/",
                                          "^",           "<-",
                                          "<<-",         "->",
                                          "->>",         "=",
                                          "==",          "!",
                                          "~",           "?",
                                          ":",           "::",
                                          ":::",         "$",
                                          "@",           "|>",
                                          "%in%",        "%",
                                          "&&",          "||",
                                          "&",           "|",
                                          "if",          "else",
                                          "for",         "in",
                                          "while",       "repeat",
                                          "function",    "\\",
                                          "1",           "2L",
                                          "0x1p",        "1e",
                                          ".5",          "3i",
                                          "\"s\"",       "'s",
                                          "`b`",         "`",
                                          "r\"(",        ")\"",
                                          "# c",         "#' r",
                                          "#' @param x", "TRUE",
                                          "NULL",        "...",
                                          "..1",         "break",
                                          "next",        "return",
                                          "\xC3\xA9",    "\xEF\xBB\xBF",
                                          "\v",          "\xFF",
                                          "\x00"};

// Pieces are joined with no separator, so neighbours can fuse into other tokens: `:` followed by
// `::` reads as `:::`, and `1` followed by `2L` reads as `12L`. `pieces` counts draws, not bytes.
std::string random_soup(std::mt19937_64 &rng, std::size_t pieces) {
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < pieces; ++i) {
    out += kPieces[pick(rng)];
  }
  return out;
}

std::string random_bytes(std::mt19937_64 &rng, std::size_t size) {
  // The distribution is over int because the standard does not allow char types here; each draw
  // from 0 to 255 is then narrowed to one byte, so NUL and invalid UTF-8 occur too.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char &c : out) {
    c = static_cast<char>(byte(rng));
  }
  return out;
}

// Deletes, duplicates, inserts or swaps a few random ranges.
std::string mutate(std::string text, std::mt19937_64 &rng) {
  std::uniform_int_distribution<int> n_edits(1, 4);
  const int edits = n_edits(rng);
  // An erase can remove the whole text, and `text.size() - 1` would then wrap around to a huge
  // bound, so the loop stops at empty. An empty input comes back unchanged.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    // Rebuilt on every round because the previous edit may have changed the length.
    std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
    std::uniform_int_distribution<std::size_t> length(1, 12);
    const std::size_t from = at(rng);
    // Clamps the range to the end of the text: with 10 bytes, `from` 7 and a drawn length of 12,
    // `count` is 3. It is at least 1, since `from` is a valid index.
    const std::size_t count = std::min(length(rng), text.size() - from);
    switch (rng() % 4) {
    case 0:
      text.erase(from, count);
      break;
    case 1:
      // `substr` copies the range before the insert, so the copy lands directly before the
      // original: `abcd` with `from` 1 and `count` 2 becomes `abcbcd`.
      text.insert(from, text.substr(from, count));
      break;
    case 2:
      text.insert(from, kPieces[rng() % kPieces.size()]);
      break;
    default: {
      // `at` still fits because this case has not changed the length. Two single bytes trade
      // places and `count` plays no part; if both positions are equal, the text stays as it is.
      const std::size_t other = at(rng);
      std::swap(text[from], text[other]);
      break;
    }
    }
  }
  return text;
}

std::vector<std::string> real_files() {
  std::vector<std::string> texts;
  for (const char *folder : {"tests/parser/data/ok", "tests/parser/data/err", "tests/fixtures"}) {
    const fs::path dir = fs::path(ORVEX_SOURCE_DIR) / folder;
    // The directory iterator would throw on a missing folder. Skipping it lets the others still
    // supply files, and the caller checks that at least one was found.
    if (!fs::exists(dir)) {
      continue;
    }
    // The iteration order is unspecified, so the same seed can pick different files on another
    // machine or after a file is added.
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
      // Fixture packages hold directories named like R files too.
      if (entry.is_regular_file() && entry.path().extension() == ".R") {
        // Binary mode keeps line endings and other bytes exactly as stored.
        std::ifstream in(entry.path(), std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
  return texts;
}

// `check_tree` returns a description of the problem, or an empty string when the tree holds up.
// ASSERT_EQ needs a void function and leaves only this one on failure, so the calling loop goes on
// to its next input. PrintToString escapes unprintable bytes in the message.
void expect_sound(const std::string &text) {
  const cst::ParseResult result = testing::parse_text(text);
  const std::string problem = testing::check_tree(text, result);
  ASSERT_EQ(problem, "") << "input: " << ::testing::PrintToString(text);
}

TEST(RandomInput, TokenSoupParsesLosslessly) {
  std::mt19937_64 rng(20'240'601);
  for (int i = 0; i < 30'000; ++i) {
    expect_sound(random_soup(rng, 1 + rng() % 60));
  }
}

TEST(RandomInput, RandomBytesParseLosslessly) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20'000; ++i) {
    expect_sound(random_bytes(rng, 1 + rng() % 200));
  }
}

TEST(RandomInput, MutatedRFilesParseLosslessly) {
  const std::vector<std::string> files = real_files();
  // Also protects the modulo below from a division by zero.
  ASSERT_FALSE(files.empty());
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20'000; ++i) {
    // `mutate` takes its text by value, so each round starts from an unedited file and edits never
    // pile up across rounds.
    expect_sound(mutate(files[rng() % files.size()], rng));
  }
}

TEST(RandomInput, DeepRandomNestingStaysBounded) {
  std::mt19937_64 rng(99);
  const std::vector<std::string> openers = {"(", "{",     "f(",          "x[",      "x[[",
                                            "-", "a <- ", "function() ", "if (a) ", "x + "};
  // Few rounds suffice because each text is long: 3,000 openers averaging 3.7 bytes make about 11
  // KB, with no bracket ever closed.
  for (int i = 0; i < 20; ++i) {
    std::string text;
    for (int level = 0; level < 3'000; ++level) {
      text += openers[rng() % openers.size()];
    }
    // Gives the last opener an operand, so the text ends inside open constructs rather than right
    // after an operator or header.
    text += "x";
    expect_sound(text);
  }
}

} // namespace
} // namespace orvex::parser
