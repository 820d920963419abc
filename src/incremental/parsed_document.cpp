// The parse query. The previous parse of every file stays in the parse
// cache across revisions, so that an edit costs a reparse of the token or
// block it touches rather than of the whole file. Three ways lead to a
// tree, all giving what a full parse of the text would: the edits the
// editor reported, replayed on the previous tree; one change found by
// comparing the previous text with the current one; a full parse.
#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <tuple>

#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/reparse.hpp"
#include "src/incremental/file_queries.hpp"

namespace orvex::incremental {

namespace {

struct Reparsed {
  cst::ParseResult result;
  bool by_edits = false;
};

std::optional<Reparsed> reparse_from_cache(const CachedParse &cached, const SharedText &text,
                                           const std::optional<std::vector<TextChange>> &edits,
                                           const parser::core::ParseOptions &options) {
  const cst::CstNode old_root = cached.root();
  if (edits) {
    if (auto result = parser::reparse::reparse(old_root, cached.text.view(), cached.diagnostics,
                                               *edits, text.view(), options)) {
      return Reparsed{std::move(*result), true};
    }
  }
  const auto change = parser::reparse::single_change(cached.text.view(), text.view());
  if (auto result = parser::reparse::reparse_change(old_root, cached.text.view(),
                                                    cached.diagnostics, change, options)) {
    return Reparsed{std::move(*result), false};
  }
  return std::nullopt;
}

// The cache entry of an empty text: one per roxygen setting, shared by
// every empty file.
const std::shared_ptr<const CachedParse> &empty_cached_parse(bool markdown) {
  static const std::array<std::shared_ptr<const CachedParse>, 2> entries = [] {
    const auto &empty = empty_text_parse();
    std::array<std::shared_ptr<const CachedParse>, 2> made;
    for (const bool flag : {false, true}) {
      made[flag ? 1 : 0] =
          std::make_shared<const CachedParse>(CachedParse{.diagnostics = empty->diagnostics,
                                                          .text = {},
                                                          .tree = empty->tree,
                                                          .roxygen_markdown = flag});
    }
    return made;
  }();
  return entries[markdown ? 1 : 0];
}

} // namespace

const std::shared_ptr<const ParsedDocument> &empty_text_parse() {
  static const std::shared_ptr<const ParsedDocument> parsed = [] {
    cst::ParseResult result = parser::core::parse(SharedText(), parser::core::ParseOptions{});
    return std::make_shared<const ParsedDocument>(
        ParsedDocument{.diagnostics = std::move(result.errors), .tree = std::move(result.tree)});
  }();
  return parsed;
}

auto Query<QueryKind::parsed_document>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const SharedText text = db.source_text(file);
  const bool markdown = db.source_roxygen_markdown(file);
  const parser::core::ParseOptions options{.roxygen_markdown = markdown};
  // Taken now whatever path is chosen: edits the chosen path does not use
  // are stale by the time of the next parse.
  const auto edits = db.take_pending_edits(file);
  const auto cached = db.cached_parse(file);

  if (text.empty()) {
    // Every empty text has the one tree, whatever the options: the file's
    // parse and cache entry are the shared ones.
    const auto &empty = empty_text_parse();
    db.store_parse(file, empty_cached_parse(markdown), false, false);
    return ParsedDocument{.diagnostics = empty->diagnostics, .tree = empty->tree};
  }

  std::optional<Reparsed> reparsed;
  if (cached && cached->text != text && cached->roxygen_markdown == markdown) {
    reparsed = reparse_from_cache(*cached, text, edits, options);
  }
  const bool incremental = reparsed.has_value();
  const bool by_edits = incremental && reparsed->by_edits;
  cst::ParseResult result =
      incremental ? std::move(reparsed->result) : parser::core::parse(text, options);
  // One order of the errors whichever way the tree was made: a full parse
  // gives them as it meets them (an unclosed bracket at the end of the
  // text, where it gives up on it), a reparse by their place in the text.
  std::ranges::stable_sort(result.errors, [](const cst::ParseError &a, const cst::ParseError &b) {
    return std::tie(a.span.start, a.span.end, a.message) <
           std::tie(b.span.start, b.span.end, b.message);
  });
  db.checkpoint();

  static std::atomic<std::uint64_t> parses{0};
  const std::uint64_t serial = parses.fetch_add(1, std::memory_order_relaxed) + 1;
  db.store_parse(file,
                 CachedParse{.diagnostics = result.errors,
                             .text = text,
                             .tree = result.tree,
                             .roxygen_markdown = markdown,
                             .serial = serial},
                 incremental, by_edits);
  ParsedDocument parsed{
      .diagnostics = std::move(result.errors), .tree = std::move(result.tree), .serial = serial};
  if (incremental) {
    parsed.previous_tree = cached->tree;
    parsed.previous_serial = cached->serial;
  }
  return parsed;
}

} // namespace orvex::incremental
