// The display text of help-reading errors.
#include "marlet/help_error.hpp"

#include <fmt/format.h>

#include "marlet/debug_literal.hpp"

namespace orvex::marlet {

// Renders a help error by visiting the variant `detail`: the overload for the kind it holds picks
// the wording and fills in the stored values. The two RDS kinds pass on the message of their inner
// error unchanged. `std::visit` needs an overload for every alternative, so a kind added to
// `Detail` must get one here or the code does not compile.
std::string HelpDatabaseError::message() const {
  using E = HelpDatabaseError;
  struct Visitor {
    std::string operator()(const E::Io &e) const {
      return fmt::format("I/O error at {}: {}", e.path.str(), e.message);
    }
    std::string operator()(const E::CompressionMagic &e) const {
      return fmt::format("unsupported compression magic bytes {} in {}", hex_byte_list(e.magic),
                         e.path.str());
    }
    std::string operator()(const E::RdsDecode &e) const { return e.error.message(); }
    std::string operator()(const E::RdsEnvelope &e) const { return e.error.message(); }
    std::string operator()(const E::MalformedIndex &e) const {
      return fmt::format("malformed help-db index: {}", e.message);
    }
    std::string operator()(const E::IndexTooLarge &e) const {
      return fmt::format("help-db index exceeds the {}-byte limit", e.limit);
    }
    std::string operator()(const E::StoredRecordTooLarge &e) const {
      return fmt::format("stored help-db record exceeds the {}-byte limit", e.limit);
    }
    std::string operator()(const E::DecompressedRecordTooLarge &e) const {
      return fmt::format("decompressed help-db record exceeds the {}-byte limit", e.limit);
    }
    std::string operator()(const E::DatabaseChanged &e) const {
      return fmt::format("help database changed while it was being read: {}", e.path.str());
    }
    std::string operator()(const E::UnsupportedCompression &e) const {
      // `to_string` gives the name of the enumerator, as in "record compression Bzip2 is not
      // supported".
      return fmt::format("record compression {} is not supported", to_string(e.compression));
    }
    std::string operator()(const E::TopicNotFound &e) const {
      // The key is escaped as well as quoted, so a key holding a line break cannot split the
      // message over two lines.
      return fmt::format("unknown topic {}", quote_debug(e.key));
    }
    std::string operator()(const E::SizeMismatch &e) const {
      return fmt::format("record size mismatch: the 4-byte length prefix declares {} bytes but "
                         "zlib decompression produced {} bytes",
                         e.declared, e.actual);
    }
  };
  return std::visit(Visitor{}, detail);
}

} // namespace orvex::marlet
