// The codec descriptions of the records of markup.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/edits_traits.hpp"
#include "src/lsp/protocol/markup.hpp"

namespace orvex::lsp::protocol {

template <> struct RecordTraits<Command> {
  static constexpr std::array fields{field<&Command::title>("title"),
                                     field<&Command::command>("command"),
                                     field<&Command::arguments>("arguments")};
};
template <> struct RecordTraits<MarkupContent> {
  static constexpr std::array fields{field<&MarkupContent::kind>("kind"),
                                     field<&MarkupContent::value>("value")};
};
template <> struct RecordTraits<Hover> {
  static constexpr std::array fields{field<&Hover::contents>("contents"),
                                     field<&Hover::range>("range")};
};

} // namespace orvex::lsp::protocol
