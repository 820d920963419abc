// What the R, DCF and NAMESPACE parsers return: the tree and the diagnostics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvex-parser/cst/tree.hpp"

namespace orvex::cst {

/// One parse diagnostic: a message over a byte range of the parsed text.
/// Offsets are 32-bit like the tree's: a parsed text is below 4 GiB.
struct ParseError {
  std::string message;
  TextSpan span;

  friend bool operator==(const ParseError &, const ParseError &) = default;
};

/// A parse: the shared tree (which keeps every handle into it valid) and the
/// diagnostics in text order. Parsing never fails; errors are data.
struct ParseResult {
  std::shared_ptr<const SyntaxTree> tree;
  std::vector<ParseError> errors;

  [[nodiscard]] CstNode root() const noexcept { return tree->root(); }
  [[nodiscard]] bool ok() const noexcept { return errors.empty(); }
};

} // namespace orvex::cst
