// The results of the requests by which an editor navigates and decorates a
// document: the outline, selection ranges, semantic tokens, definitions and
// references, highlights, folds, inlay hints, links, colours, workspace
// symbols and the check before a rename. The server writes them and never
// reads them back.
//
// Three results are written straight into JSON text (`WrittenJson`), not
// through a JSON value: semantic tokens, because a 5,000-line file has some
// 30,000 of them at five integers each; and the document symbols and
// selection ranges, because they nest, and both the value's destructor-free
// construction and its writer would recurse once per level. Their writers
// run on loops, so a chain 10,000 links deep fits a 2 MiB worker stack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/json_text.hpp"
#include "src/lsp/protocol/markup.hpp"

namespace orvex::lsp::protocol {

/// An enumeration written as its number; reads only the listed numbers.
template <typename E, E... Values> struct EnumByNumber {
  static Status read(Json &value, E &out) {
    std::uint32_t number = 0;
    if (Status status = Codec<std::uint32_t>::read(value, number); !status) {
      return status;
    }
    if (!((number == static_cast<std::uint32_t>(Values)) || ...)) {
      return decode_failure(DecodeFailure::UnknownValue);
    }
    out = static_cast<E>(number);
    return {};
  }
  static Json write(E value) { return static_cast<std::uint32_t>(value); }
};

/// The protocol's symbol kinds that the server writes.
enum class SymbolKind : std::uint32_t { File = 1, Class = 5, Function = 12, Variable = 13 };
template <>
struct Codec<SymbolKind> : EnumByNumber<SymbolKind, SymbolKind::File, SymbolKind::Class,
                                        SymbolKind::Function, SymbolKind::Variable> {};

/// One assignment of the outline and the assignments inside its value.
/// Destroyed on a loop, so a deep chain of children does not recurse.
struct DocumentSymbol {
  std::string name;
  SymbolKind kind = SymbolKind::Variable;
  /// The whole assignment.
  Range range;
  /// The assigned name.
  Range selection_range;
  std::vector<DocumentSymbol> children;

  DocumentSymbol() = default;
  DocumentSymbol(std::string symbol_name, SymbolKind symbol_kind, Range whole, Range name_range,
                 std::vector<DocumentSymbol> nested = {})
      : name(std::move(symbol_name)), kind(symbol_kind), range(whole), selection_range(name_range),
        children(std::move(nested)) {}
  DocumentSymbol(const DocumentSymbol &) = default;
  DocumentSymbol(DocumentSymbol &&) noexcept = default;
  DocumentSymbol &operator=(const DocumentSymbol &) = default;
  DocumentSymbol &operator=(DocumentSymbol &&) noexcept = default;
  ~DocumentSymbol();
};

/// The outline: an array of symbols, each with `children` only when it has
/// some; `detail`, `tags` and `deprecated` are never written.
WrittenJson write_document_symbols(std::span<const DocumentSymbol> symbols);

/// The selection ranges of one position as a flat chain, innermost first;
/// each link is written with the next as its `parent`, the last with none.
/// A chain is never empty (the whole document at least).
struct SelectionRange {
  std::vector<Range> chain;
};

/// One element per requested position, in their order.
WrittenJson write_selection_ranges(std::span<const SelectionRange> ranges);

/// The token types of the legend the capabilities announce, by index.
enum class SemanticTokenType : std::uint32_t {
  Function = 0,
  Variable = 1,
  Parameter = 2,
  Property = 3,
  Namespace = 4,
};
/// The one modifier of the legend: the occurrence that defines the name.
inline constexpr std::uint32_t kDefinitionModifier = 1;

/// One token of a document, in absolute positions.
struct SemanticToken {
  Range range;
  SemanticTokenType type = SemanticTokenType::Variable;
  std::uint32_t modifiers = 0;
};

/// `{"data":[…]}`, five integers per token: the line minus the previous
/// token's line, the start character (minus the previous start on the same
/// line), the length, the type and the modifiers. `tokens` are in document
/// order; a token spanning lines, or whose end is not after its start, is
/// left out. Three variable tokens at 0:4 (3 long), 0:10 (2) and 1:2 (5)
/// give 0,4,3,1,0, 0,6,2,1,0, 1,2,5,1,0.
WrittenJson write_semantic_tokens(std::span<const SemanticToken> tokens);

/// The result of "textDocument/definition": null for no definition, one
/// `Location` object for one, an array for two or more.
Json serialize_definition(std::span<const Location> definitions);

/// The result of "textDocument/references": null when the position names no
/// symbol, else the array (possibly empty).
Json serialize_locations(const std::optional<std::vector<Location>> &locations);

enum class DocumentHighlightKind : std::uint32_t { Text = 1, Read = 2, Write = 3 };
template <>
struct Codec<DocumentHighlightKind>
    : EnumByNumber<DocumentHighlightKind, DocumentHighlightKind::Text, DocumentHighlightKind::Read,
                   DocumentHighlightKind::Write> {};

struct DocumentHighlight {
  Range range;
  /// Write for a defining occurrence, Read for a use; Text never.
  DocumentHighlightKind kind = DocumentHighlightKind::Read;
};

/// The only folding kind the server writes; bracket folds have none.
enum class FoldingRangeKind : std::uint8_t { Comment };
template <> struct Codec<FoldingRangeKind> {
  static Status read(Json &value, FoldingRangeKind &out);
  static Json write(FoldingRangeKind) { return "comment"; }
};

struct FoldingRange {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  std::optional<FoldingRangeKind> kind;
};

/// The version of an installed package after its name in a DESCRIPTION
/// dependency field.
struct InlayHint {
  Position position;
  std::string label;
  MarkupContent tooltip;
  bool padding_left = true;
};

struct DocumentLink {
  Range range;
  Uri target;
};

struct ColorInformation {
  Range range;
  Color color;
};

struct ColorPresentation {
  /// The colour in hex digits, such as "#ff0080".
  std::string label;
  /// Replaces the request's range by `label` in quotes, an R string literal.
  TextEdit text_edit;
};

struct WorkspaceSymbol {
  std::string name;
  SymbolKind kind = SymbolKind::Variable;
  Location location;
};

struct PrepareRenameResult {
  Range range;
  std::string placeholder;
};

/// The result of "textDocument/prepareRename": null when no renamable name
/// stands at the position.
Json serialize_prepare_rename(const std::optional<PrepareRenameResult> &result);

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in navigation_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_NAVIGATION_CODECS(X)                                                        \
  X(DocumentHighlight)                                                                             \
  X(FoldingRange)                                                                                  \
  X(InlayHint)                                                                                     \
  X(DocumentLink)                                                                                  \
  X(ColorInformation)                                                                              \
  X(ColorPresentation)                                                                             \
  X(WorkspaceSymbol)                                                                               \
  X(PrepareRenameResult)                                                                           \
  X(std::vector<DocumentHighlight>)                                                                \
  X(std::vector<InlayHint>)                                                                        \
  X(std::vector<DocumentLink>)                                                                     \
  X(std::vector<ColorInformation>)                                                                 \
  X(std::vector<ColorPresentation>)                                                                \
  X(std::vector<WorkspaceSymbol>)                                                                  \
  X(std::vector<FoldingRange>)
ORVEX_PROTOCOL_NAVIGATION_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
