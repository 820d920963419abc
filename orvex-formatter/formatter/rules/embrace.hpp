// Embraced expressions: `{{ x }}`, which the parser sees as two nested
// braced blocks, kept compact instead of laid out as blocks.
#pragma once

#include <optional>

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter::rules::embrace {

/// `{{ name }}` around a single identifier, given the significant elements
/// of a slot and their number: a group that reads `{{ x }}` flat and puts
/// the name on a line of its own broken. None for any other shape, a comment
/// anywhere included.
FormatResult<std::optional<Ir>> format_embraced_ident(Elements significant, std::size_t count,
                                                      IrArena &arena);

/// True when `element` is `{{ name }}` around a single identifier, white
/// space and line breaks anywhere; a comment anywhere spoils it.
bool is_embraced_ident(CstElement element);

/// An operand or assignment value written as an embrace whose content
/// prints on one line: "{{ ", the content, " }}"; when the content does not
/// print on one line, the two braced blocks around it. None when the elements
/// do not have the shape of an embrace (the caller formats them itself); the
/// content not being exactly one expression is the error "curly-curly inner
/// body".
FormatResult<std::optional<Ir>> format_curly_curly(Elements elements, std::uint64_t indent_level,
                                                   const FormatContext &ctx);

/// A call argument written as an embrace around one name, with its
/// comments kept on lines of their own around the name (or as a trailing
/// comment after `}}`); without comments, `format_embraced_ident`. None for
/// any other shape.
FormatResult<std::optional<Ir>>
format_curly_curly_arg(Elements elements, std::uint64_t indent_level, const FormatContext &ctx);

} // namespace orvex::formatter::rules::embrace
