// Why the DESCRIPTION formatter leaves a file as it is. The formatter reports
// the reason after the words "left unformatted: "; the DCF parser itself never
// produces one.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace orvex::dcf {

/// One reason for leaving a DESCRIPTION file unformatted. `to_string` gives
/// its display text, with any payload inserted unchanged and unquoted.
struct UnformattedReason {
  /// "the file holds {count} records, not one"
  struct RecordCount {
    std::uint64_t count = 0;
    friend bool operator==(const RecordCount &, const RecordCount &) = default;
  };
  /// "duplicate field {name}"
  struct DuplicateField {
    std::string name;
    friend bool operator==(const DuplicateField &, const DuplicateField &) = default;
  };
  /// "whitespace before the colon of field {name}"
  struct WhitespaceBeforeColon {
    std::string name;
    friend bool operator==(const WhitespaceBeforeColon &, const WhitespaceBeforeColon &) = default;
  };
  /// "declared encoding {encoding} is not UTF-8"
  struct NonUtf8Encoding {
    std::string encoding;
    friend bool operator==(const NonUtf8Encoding &, const NonUtf8Encoding &) = default;
  };
  /// "the file has a malformed line"
  struct MalformedLine {
    friend bool operator==(const MalformedLine &, const MalformedLine &) = default;
  };
  /// "the file starts with a byte order mark"
  struct ByteOrderMark {
    friend bool operator==(const ByteOrderMark &, const ByteOrderMark &) = default;
  };
  /// "unrecognized document structure"
  struct UnrecognizedStructure {
    friend bool operator==(const UnrecognizedStructure &, const UnrecognizedStructure &) = default;
  };

  std::variant<RecordCount, DuplicateField, WhitespaceBeforeColon, NonUtf8Encoding, MalformedLine,
               ByteOrderMark, UnrecognizedStructure>
      reason;

  friend bool operator==(const UnformattedReason &, const UnformattedReason &) = default;
};

/// The display text of a reason, e.g. "duplicate field Title".
std::string to_string(const UnformattedReason &reason);

} // namespace orvex::dcf
