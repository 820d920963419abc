/*
 * Turns the variant held by a reason into one line of display text by dispatching on the
 * alternative it currently holds.
 */
#include "orvex-parser/dcf/unformatted_reason.hpp"

#include <fmt/format.h>

namespace orvex::dcf {

namespace {

// One overload per alternative of the variant; std::visit must accept every alternative, so adding
// one there without an overload here stops the build.
struct DisplayText {
  std::string operator()(const UnformattedReason::RecordCount &reason) const {
    return fmt::format("the file holds {} records, not one", reason.count);
  }
  // The name is a format argument, not part of the format string, so braces inside it are printed
  // literally.
  std::string operator()(const UnformattedReason::DuplicateField &reason) const {
    return fmt::format("duplicate field {}", reason.name);
  }
  std::string operator()(const UnformattedReason::WhitespaceBeforeColon &reason) const {
    return fmt::format("whitespace before the colon of field {}", reason.name);
  }
  std::string operator()(const UnformattedReason::NonUtf8Encoding &reason) const {
    return fmt::format("declared encoding {} is not UTF-8", reason.encoding);
  }
  std::string operator()(const UnformattedReason::MalformedLine &) const {
    return "the file has a malformed line";
  }
  std::string operator()(const UnformattedReason::ByteOrderMark &) const {
    return "the file starts with a byte order mark";
  }
  std::string operator()(const UnformattedReason::UnrecognizedStructure &) const {
    return "unrecognized document structure";
  }
};

} // namespace

// A default-constructed reason holds the first alternative with count 0, so it yields "the file
// holds 0 records, not one".
std::string to_string(const UnformattedReason &reason) {
  return std::visit(DisplayText{}, reason.reason);
}

} // namespace orvex::dcf
