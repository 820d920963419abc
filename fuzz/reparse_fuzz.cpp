// Fuzzes the incremental reparse: the input is read as an old text and one
// edit, the old text is parsed, the edit reparsed, and a result, when the
// reparse gives one, must equal the full parse of the new text: the same
// tree dump, the same text, and the same errors as a sorted list; its tree
// must verify (`cst::verify`). "No region" leaves nothing to compare.
//
// The edit is written into the input as `@<old@|new@>`: `f(x@<y@|zz@>)`
// edits `f(xy)` into `f(xzz)`. Without those marks the whole input is the
// old text and the edit comes from a checksum of its bytes: up to two bytes
// at some offset are replaced by up to three bytes copied from elsewhere in
// it, so every input exercises some edit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/verify.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/dump.hpp"
#include "orvex-parser/parser/reparse.hpp"
#include "tests/parser/dcf_tree_check.hpp" // escape_text

namespace {

using namespace orvex;
using parser::reparse::TextChange;

struct EditInput {
  std::string old_text;
  TextChange change;
};

EditInput read_edit(std::string_view input) {
  const std::size_t open = input.find("@<");
  const std::size_t middle = open == std::string_view::npos ? open : input.find("@|", open + 2);
  const std::size_t close =
      middle == std::string_view::npos ? middle : input.find("@>", middle + 2);
  if (close != std::string_view::npos) {
    const std::string_view removed = input.substr(open + 2, middle - open - 2);
    const std::string_view inserted = input.substr(middle + 2, close - middle - 2);
    EditInput edit;
    edit.old_text = std::string(input.substr(0, open)) + std::string(removed) +
                    std::string(input.substr(close + 2));
    edit.change = {open, open + removed.size(), std::string(inserted)};
    return edit;
  }
  std::uint64_t sum = 0;
  for (const char c : input) {
    sum = sum * 31 + static_cast<unsigned char>(c);
  }
  const std::uint64_t n = input.size();
  const std::uint64_t start = sum % (n + 1);
  const std::uint64_t end = std::min(n, start + (sum >> 8) % 3);
  const std::uint64_t from = (sum >> 16) % (n + 1);
  const std::uint64_t length = std::min(n - from, (sum >> 24) % 4);
  return {std::string(input), {start, end, std::string(input.substr(from, length))}};
}

std::vector<cst::ParseError> sorted(std::vector<cst::ParseError> errors) {
  std::stable_sort(errors.begin(), errors.end(), [](const auto &a, const auto &b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });
  return errors;
}

[[noreturn]] void fail(const char *what, const EditInput &edit, std::string_view new_text) {
  std::fprintf(stderr, "reparse_fuzz: %s\nold: \"%s\"\nnew: \"%s\"\n", what,
               dcf::testing::escape_text(edit.old_text).c_str(),
               dcf::testing::escape_text(new_text).c_str());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const EditInput edit = read_edit(std::string_view(reinterpret_cast<const char *>(data), size));
  for (const bool markdown : {false, true}) {
    const parser::core::ParseOptions options{markdown};
    const cst::ParseResult old = parser::core::parse(edit.old_text, options);
    if (!cst::verify(*old.tree)) {
      fail("the old tree does not verify", edit, "");
    }
    const std::optional<cst::ParseResult> result = parser::reparse::reparse_change(
        old.root(), edit.old_text, old.errors, edit.change, options);
    if (!result) {
      continue; // no region: the caller parses in full
    }
    const std::string new_text = parser::reparse::apply_change(edit.change, edit.old_text);
    if (const auto verified = cst::verify(*result->tree); !verified) {
      fail(verified.error().c_str(), edit, new_text);
    }
    const cst::ParseResult full = parser::core::parse(new_text, options);
    if (result->tree->text() != new_text) {
      fail("the result's text is not the new text", edit, new_text);
    }
    if (parser::dump::dump_tree(result->root()) != parser::dump::dump_tree(full.root())) {
      fail("the result's tree differs from the full parse", edit, new_text);
    }
    if (result->errors != sorted(full.errors)) {
      fail("the result's errors differ from the full parse", edit, new_text);
    }
  }
  return 0;
}
