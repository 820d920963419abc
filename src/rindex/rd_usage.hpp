// The `\usage` section of a help page as R's own text help prints it. A
// method's usage, `\method{print}{lm}(x, ...)`, is written as a comment line
// naming the class followed by the call of the generic:
//
//   ## S3 method for class 'lm'
//   print(x, ...)
//
// `\S3method` reads as `\method`, the class "default" gives "## Default S3
// method:", `\S4method{show}{track}(object)` gives "## S4 method for
// signature 'track'", and a method whose call is assigned to
// (`\method{levels}{foo}(x) <- value`) is a "replacement method". Methods
// of `[`, `[[` and `$` become the subset (`x[i, j]`, `x$name`), those of an
// operator the operation (`e1 + e2`, `!x`). Rd comments are left out, with
// their line when they stand alone on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quillon/view/rd_children.hpp"

namespace orvex::rindex {

/// A rendered `\usage` section.
struct RenderedUsage {
  /// The text, without line feeds at either end.
  std::string text;
  /// The lines of `text`, counted from 0, on which a method's call begins
  /// (the line after its comment line), in order.
  std::vector<std::size_t> method_lines;

  friend bool operator==(const RenderedUsage &, const RenderedUsage &) = default;
};

/// The usage of a `\usage` section item; none when it renders to line feeds
/// alone. A method macro whose call has no opening parenthesis gives its
/// comment line and the generic's name.
std::optional<RenderedUsage> render_rd_usage(const quillon::RdChildItem &section);

} // namespace orvex::rindex
