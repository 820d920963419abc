// The codec descriptions of the records of diagnostics.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/diagnostics.hpp"

namespace orvex::lsp::protocol {

template <> struct RecordTraits<Diagnostic> {
  static constexpr std::array fields{
      field<&Diagnostic::range>("range"), field<&Diagnostic::severity>("severity"),
      field<&Diagnostic::code>("code"), field<&Diagnostic::source>("source"),
      field<&Diagnostic::message>("message")};
};

} // namespace orvex::lsp::protocol
