// The DCF parser: text in the "Field: value" style of R package `DESCRIPTION`
// files, read into a lossless line tree of its own kinds (`DcfKind`).
//
// Every line becomes one node; a line the grammar does not accept becomes a
// `MALFORMED_LINE` and a diagnostic, so parsing never fails and the tree's
// text equals the input byte for byte. The shape, each list in text order
// (`?` marks a child that may be missing):
//
//   ROOT           RECORD, BLANK_LINE and COMMENT_LINE nodes (comments only
//                  while no record is open: before the first, after a blank)
//   RECORD         FIELD and MALFORMED_LINE nodes, and COMMENT_LINE nodes that
//                  follow a malformed line while no field is open
//   FIELD          FIELD_NAME?, WHITESPACE?, COLON, then VALUE_LINE and
//                  COMMENT_LINE nodes; the first VALUE_LINE, when present, is
//                  the rest of the field line
//   VALUE_LINE     WHITESPACE?, VALUE_TEXT?, WHITESPACE?, NEWLINE?
//   COMMENT_LINE   COMMENT_TEXT, NEWLINE?
//   MALFORMED_LINE MALFORMED_TEXT, NEWLINE?
//   BLANK_LINE     WHITESPACE?, NEWLINE?
//
// No token and no VALUE_LINE is ever empty. For example
//
//   Title: Model Fitting\n
//
// gives FIELD(FIELD_NAME "Title", COLON, VALUE_LINE(WHITESPACE " ",
// VALUE_TEXT "Model Fitting", NEWLINE)) inside a RECORD.
#pragma once

#include <string_view>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::dcf {

/// The kinds of DCF trees, stored in the tree as raw kinds. They are never R
/// kinds: read them with `dcf_kind`, not with the handles' `kind()`.
enum class DcfKind : cst::RawKind {
#define DCF_KIND(name, number) name = number,
#include "orvex-parser/dcf/dcf_kinds.def"
};

inline constexpr cst::RawKind kDcfKindCount = 14;

constexpr cst::RawKind to_raw(DcfKind kind) noexcept { return static_cast<cst::RawKind>(kind); }

/// The kind's name as shown in tree dumps, e.g. "VALUE_LINE".
std::string_view dcf_kind_name(DcfKind kind) noexcept;

/// The kind of a node, token or element of a DCF tree. The handle must not
/// be empty; a handle into an R tree throws `InvariantError`, since its raw
/// kinds mean something else there.
DcfKind dcf_kind(cst::CstNode node);
DcfKind dcf_kind(cst::CstToken token);
DcfKind dcf_kind(cst::CstElement element);

/// The first token among the node's own children whose kind is `kind`, or
/// none. Child nodes are passed over, not searched.
cst::CstToken dcf_token_of_kind(cst::CstNode node, DcfKind kind);

/// The document node of a DCF parse: its root. A root of any other kind, or
/// a tree that is not a DCF tree, throws `InvariantError` ("the DCF parser
/// always roots the tree at ROOT").
cst::CstNode dcf_document(const cst::ParseResult &result);

namespace parser {

/// Parses DCF text (UTF-8, though nothing is decoded beyond the white space
/// of trimming). Never fails: the result holds a tree of every byte and the
/// diagnostics in line order, each within one line and never covering its
/// line end. The empty text gives a childless ROOT. A byte order mark is
/// simply part of the first line. Pure: the same text gives the same result.
/// A text longer than `parser::core::kMaxTextBytes` is refused as the R
/// parser refuses it: an empty tree and the one error of
/// `parser::core::too_large_message`.
cst::ParseResult parse(SharedText text);
cst::ParseResult parse(std::string_view text);

/// The three diagnostics of a DCF parse, exactly as reported.
inline constexpr std::string_view kContinuationAtRecordStart =
    "continuation line at the start of a record";
inline constexpr std::string_view kEmptyFieldName = "empty field name";
inline constexpr std::string_view kMalformedLine =
    "malformed line: expected 'Field: value' or an indented continuation line";

} // namespace parser

} // namespace orvex::dcf
