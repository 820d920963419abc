// Fuzzes the RDS decoder and the readers on top of it: any bytes, read as an
// RDS file, as a bare serialisation (under the default limits and under
// tight ones) and as a lazy-load record, must end in a value or an error
// value, never a crash, an unbounded allocation or a stack overflow. The
// same bytes go through the package index's code reader, which shares the
// decoder but keeps code objects. A decode must be deterministic, every
// error must have a text, and a decoded value must survive the index,
// topic-table and string readers. A broken invariant prints what broke and
// aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "marlet/help_error.hpp"
#include "marlet/lazy_load.hpp"
#include "marlet/rds.hpp"
#include "marlet/topics.hpp"
#include "src/rindex/rds.hpp"

namespace {

using namespace orvex::marlet;

[[noreturn]] void broken(const char *what, const std::string &detail) {
  std::fprintf(stderr, "marlet_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Every string of the tree converts or fails with the one string error;
// the walk uses an explicit stack, as the tree may be 5000 levels deep.
void convert_every_string(const RValue &root) {
  std::vector<const RValue *> pending{&root};
  while (!pending.empty()) {
    const RValue *value = pending.back();
    pending.pop_back();
    for (const RAttribute &entry : value->attributes) {
      pending.push_back(&entry.value);
    }
    if (const auto *list = value->as<RList>()) {
      for (const RValue &element : list->values) {
        pending.push_back(&element);
      }
    } else if (const auto *strings = value->as<RStrings>()) {
      for (const RString &string : strings->values) {
        auto text = r_string_to_utf8(string);
        if (!text && text.error().as<RdsDecodeError::InvalidStringBytes>() == nullptr) {
          broken("string conversion failed with another error", text.error().message());
        }
      }
    }
  }
}

void check_decode(std::string_view bytes, const DecodeLimits &limits) {
  auto first = decode_rds(bytes, limits);
  auto second = decode_rds(bytes, limits);
  if (first.has_value() != second.has_value()) {
    broken("decode is not deterministic", "one run failed, the other did not");
  }
  if (!first) {
    if (first.error().message().empty() || !(first.error() == second.error())) {
      broken("decode errors differ or have no text", first.error().message());
    }
    return;
  }
  convert_every_string(*first);
  if (auto index = parse_lazy_load_index(*first); !index && index.error().message().empty()) {
    broken("index error without text", "");
  }
  if (auto topics = parse_rd_meta(*first); !topics && topics.error().message().empty()) {
    broken("topic table error without text", "");
  } else if (topics) {
    for (const TopicRow &row : topics->rows) {
      (void)topic_record_key(row);
    }
  }
}

// The code reader on the same bytes: deterministic, and every error has a
// text.
void check_code_read(std::string_view bytes, const DecodeLimits &limits) {
  auto first = orvex::rindex::read_rds(bytes, limits);
  auto second = orvex::rindex::read_rds(bytes, limits);
  if (first.has_value() != second.has_value()) {
    broken("code read is not deterministic", "one run failed, the other did not");
  }
  if (!first) {
    if (first.error().to_string().empty() || !(first.error() == second.error())) {
      broken("code read errors differ or have no text", first.error().to_string());
    }
  } else if (!(*first == *second)) {
    broken("code read is not deterministic", "the two values differ");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);

  if (auto file = read_rds_file(bytes); !file && file.error().message().empty()) {
    broken("envelope error without text", "");
  }
  check_decode(bytes, DecodeLimits{});
  // Tight limits reach every limit check on small inputs.
  DecodeLimits tight;
  tight.max_vector_length = 16;
  tight.max_total_elements = 64;
  tight.max_references = 8;
  tight.max_depth = 6;
  tight.native_utf8 = true;
  check_decode(bytes, tight);
  check_code_read(bytes, orvex::rindex::kCodeRecordLimits);
  check_code_read(bytes, tight);
  // The same bytes after the XDR header of a version-3 stream, so that
  // mutations spend themselves on objects rather than on the header.
  std::string with_header("X\n\0\0\0\3\0\4\2\2\0\3\5\0\0\0\0\5UTF-8", 23);
  with_header.append(bytes);
  check_decode(with_header, DecodeLimits{});
  check_code_read(with_header, orvex::rindex::kCodeRecordLimits);

  LazyLoadLimits small;
  small.stored_record_bytes = 1 << 16;
  small.decompressed_record_bytes = 1 << 16;
  for (const RecordCompression compression : {RecordCompression::None, RecordCompression::Zlib}) {
    auto record = decompress_lazy_load_record(bytes, compression, small);
    if (record && record->size() > small.decompressed_record_bytes) {
      broken("record passes its limit", std::to_string(record->size()));
    }
    if (record) {
      check_decode(*record, DecodeLimits{});
    }
  }
  return 0;
}
