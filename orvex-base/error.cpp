/*
 * Flattens an `Error` into printable text.
 */
#include "orvex-base/error.hpp"

namespace orvex {

std::string Error::to_string() const {
  std::string text;
  // `context` prepends, so this runs outermost first.
  for (const std::string &context : contexts_) {
    text += context;
    text += ": ";
  }
  text += message_;
  return text;
}

} // namespace orvex
