// What the fix checks read from one top-level expression's own code: its
// mentions of names, its calls, functions and assignments, and the regions
// it quotes; and the checks of comments and grouping of the fixes that lie
// inside it. All of it is a function of the expression's text (and kind),
// so a lint keeps it per expression and the next lint of the file reads it
// again for every expression whose text is unchanged, walking only the
// others; what the facts of the whole file make of it is worked out anew
// each time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::linter {

/// A name's text within an expression: offset from its start and length.
struct NameAt {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

/// The facts of one top-level expression, every offset counted from its
/// start.
struct ExpressionCodeFacts {
  struct Mention {
    std::uint32_t offset = 0;
    NameAt name;
  };
  struct Assigned {
    NameAt name;
    cst::TextSpan value;
  };
  struct Call {
    cst::TextSpan callee;
    cst::TextSpan arguments;
    bool plain = false;
  };
  /// A call on the right of a pipe, which takes the left side as its first
  /// argument: the whole pipe, the callee and the call's parentheses.
  struct PipedCall {
    cst::TextSpan pipe;
    cst::TextSpan callee;
    cst::TextSpan open;
    cst::TextSpan close;
  };

  cst::RawKind kind = 0;
  /// The mentions of names, in text order.
  std::vector<Mention> mentions;
  /// Values assigned to a name, in preorder.
  std::vector<Assigned> assigned;
  std::vector<Call> calls;
  std::vector<PipedCall> piped_calls;
  /// What the brackets of each `x[...]` hold, in preorder.
  std::vector<cst::TextSpan> subset_arguments;
  /// The functions, in preorder: one that holds another comes first.
  std::vector<cst::TextSpan> functions;
  /// The names given to a reader of text as they are, those of them that
  /// take functions alone, and the arguments of such calls that are
  /// evaluated first.
  std::vector<NameAt> text_read_names;
  std::vector<NameAt> reads_functions;
  std::vector<cst::TextSpan> evaluated_reads;
  /// Regions quoted or evaluated elsewhere, functions read as text
  /// (around `sys.function`), functions bound to a dotted name.
  std::vector<cst::TextSpan> elsewhere;
  std::vector<cst::TextSpan> read_as_text;
  std::vector<std::pair<cst::TextSpan, NameAt>> dotted_functions;
  /// Fields assigned, and names given S4 methods or generics.
  std::vector<std::string> assigned_fields;
  /// The expression binds names dynamically, sources a file, passes a
  /// reader of text as a value, mentions a capturing function.
  bool dynamic = false;
  bool sources = false;
  bool text_read_broadly = false;
  bool captures = false;
};

/// A fix's check of comments and grouping inside one top-level expression
/// (and not at its edges, where the text around it is read): its edit,
/// offsets from the expression's start, whether it passed, and the bytes
/// of reparse it cost.
struct CheckedFix {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string content;
  bool keeps = false;
  std::uint64_t spent = 0;
};

/// The checked fixes of one top-level expression of some kind.
struct ExpressionFixChecks {
  cst::RawKind kind = 0;
  std::vector<CheckedFix> fixes;
};

} // namespace orvex::linter
