// The inline pass: delimiter stack for emphasis and links, range pass for
// code spans, autolinks and HTML that cross tokens.
#include "orvex-parser/parser/roxygen/inline.hpp"

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::parser::roxygen::inlines {

using cst::CstKind;
using cst::TreeEvent;
using lexer::LexKind;

namespace {

// The null index for both the item list and the delimiter stack. Links are indices rather than
// pointers because the vectors behind them grow while a run is rewritten.
constexpr std::uint32_t kNone = 0xFFFFFFFFU;

// Covers ASCII alone. A character outside it, a curly quote for instance, counts as neither
// punctuation nor space and so acts like a letter in the flanking tests.
bool is_punctuation(char32_t c) noexcept {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// The text must not be empty. Four bytes are enough for the longest UTF-8 sequence; bytes that do
// not decode are judged by the value of the first one.
char32_t first_char(std::string_view text) noexcept {
  const auto decoded = utf8::decode(text.substr(0, 4));
  return decoded ? decoded->scalar : static_cast<unsigned char>(text[0]);
}
// Steps back over at most three continuation bytes to find where the last character begins: for
// `aé` it starts on the second byte of `é`, moves back one and decodes both. The text must not be
// empty, or the size minus one would wrap around.
char32_t last_char(std::string_view text) noexcept {
  std::size_t k = text.size() - 1;
  while (k > 0 && text.size() - k < 4 &&
         utf8::is_continuation(static_cast<unsigned char>(text[k]))) {
    --k;
  }
  const auto decoded = utf8::decode(text.substr(k));
  return decoded ? decoded->scalar : static_cast<unsigned char>(text.back());
}

// The text of an item holds a bracket that could start or end a link.
bool has_unescaped_bracket(std::string_view text) noexcept {
  if (text.empty()) {
    return false;
  }
  // At the start of an item there is no earlier byte here that could escape the bracket, so it
  // counts. The loop can then begin at 1 and look at `k - 1` freely.
  if (text[0] == '[' || text[0] == ']') {
    return true;
  }
  for (std::size_t k = 1; k < text.size(); ++k) {
    if ((text[k] == '[' || text[k] == ']') && text[k - 1] != '\\') {
      return true;
    }
  }
  return false;
}

// Token is a whole lexer token. Piece is a slice of text written from its range. Delim is a
// bracket or emphasis run whose range may shrink or grow as pairs and links form. Enter and Leave
// are node edges and carry no text.
enum class ItemKind : std::uint8_t { Token, Piece, Delim, Enter, Leave };

// One element of a run while it is rewritten; the items form a doubly
// linked list so that nodes can be opened and closed around any stretch.
struct Item {
  std::uint64_t start = 0; // source range
  std::uint64_t end = 0;
  std::uint64_t token = 0; // the lexer token the item comes from
  std::uint32_t prev = kNone;
  std::uint32_t next = kNone;
  ItemKind kind = ItemKind::Token;
  CstKind node = CstKind::ERROR; // Enter
  bool can_open = false;         // emphasis runs
  bool can_close = false;
  bool range = false; // Enter or Leave of a code span, autolink or HTML range
};

// One entry of the delimiter stack.
struct Delimiter {
  std::uint32_t item = kNone;
  // Entries are linked as well as stored in a vector, since pairing removes them from the middle;
  // the slots stay where they are, so ids held elsewhere keep their meaning.
  std::uint32_t prev = kNone;
  std::uint32_t next = kNone;
  // The length of the emphasis run before any pairing. The rule of three in process_emphasis works
  // on this value, not on what is left of the run. It stays 0 for a bracket.
  std::uint32_t initial_length = 0;
  char character = 0; // `*`, `_` or `[`
  bool can_open = false;
  bool can_close = false;
  // Cleared on a `[` once a link has formed to its right, because that bracket could otherwise
  // enclose the link. The closing bracket that next reaches it drops it from the stack.
  bool active = true;
};

// A text token holding `<` or a backquote, where the range pass may find a
// code span, autolink or HTML that crosses tokens.
bool has_range_byte(const lexer::LexToken &token) noexcept {
  // An MdCode token does not ask for the range pass by itself, though it holds backquotes: it is a
  // finished code span unless some text token opens one before it.
  return token.kind == LexKind::RoxygenText &&
         (std::memchr(token.data, '<', token.length) != nullptr ||
          std::memchr(token.data, '`', token.length) != nullptr);
}

// Turns one run of tokens into a linked list of items, adds node edges around stretches of it, and
// writes it out again. The list is built token by token or by the range pass, then flanking is
// computed, then the delimiters are paired, then emit walks the result. One parser serves many
// runs and keeps the storage of its vectors between them.
class RunParser {
public:
  // The sink is held by reference, so it must outlive the parser. Source offsets in items count
  // from the text base of the token list.
  RunParser(const lexer::TokenList &tokens, BlockSink &out)
      : tokens_(tokens), source_(tokens.text_base()), out_(out) {}

  /// Rewrites one run that holds delimiter tokens (`has_delimiters`) or
  /// text tokens with `<` or a backquote (`has_range_bytes`).
  void parse(std::span<const TreeEvent> run, bool has_delimiters, bool has_range_bytes) {
    // Ids index these vectors, so the vectors and the three link heads have to be reset together;
    // a leftover id would point at an item of the previous run.
    items_.clear();
    delimiters_.clear();
    items_.reserve(run.size() + 16);
    head_ = tail_ = kNone;
    top_ = kNone;
    if (has_range_bytes) {
      build_items_with_ranges(run);
    } else {
      for (const TreeEvent &run_event : run) {
        const std::uint64_t index = run_event.token_index();
        append_token(index);
      }
    }
    if (has_delimiters) {
      // Has to come before parse_delimited, which turns emphasis items from Token into Delim: this
      // step finds them by their Token kind and needs runs and neighbours that no pairing has cut
      // yet.
      compute_flanking();
      parse_delimited();
    }
    emit();
  }

private:
  std::string_view text_of(std::uint64_t start, std::uint64_t end) const noexcept {
    return {source_ + start, static_cast<std::size_t>(end - start)};
  }
  std::string_view item_text(const Item &item) const noexcept {
    return text_of(item.start, item.end);
  }

  // Stores the item without placing it in the run; a link call must follow. Growth may move the
  // storage, so a reference to an item taken before this call must not be used after it.
  std::uint32_t new_item(Item item) {
    items_.push_back(item);
    return static_cast<std::uint32_t>(items_.size() - 1);
  }
  // With `at` as kNone the item goes to the front. Both ends of the list are kept up to date here,
  // so tail_ can serve append and head_ the walks.
  void link_after(std::uint32_t at, std::uint32_t id) {
    Item &item = items_[id];
    if (at == kNone) {
      item.prev = kNone;
      item.next = head_;
      if (head_ != kNone) {
        items_[head_].prev = id;
      } else {
        tail_ = id;
      }
      head_ = id;
      return;
    }
    item.prev = at;
    item.next = items_[at].next;
    if (item.next != kNone) {
      items_[item.next].prev = id;
    } else {
      tail_ = id;
    }
    items_[at].next = id;
  }
  // For the first item `prev` is kNone, which link_after reads as the front of the list, so no
  // special case is needed.
  void link_before(std::uint32_t at, std::uint32_t id) { link_after(items_[at].prev, id); }
  // The item keeps its slot and its own links; it is just no longer reached from the list. A loop
  // that unlinks should still read `next` beforehand, as close_link does.
  void unlink(std::uint32_t id) {
    Item &item = items_[id];
    if (item.prev != kNone) {
      items_[item.prev].next = item.next;
    } else {
      head_ = item.next;
    }
    if (item.next != kNone) {
      items_[item.next].prev = item.prev;
    } else {
      tail_ = item.prev;
    }
  }
  std::uint32_t append(Item item) {
    const std::uint32_t id = new_item(item);
    link_after(tail_, id);
    return id;
  }
  void append_token(std::uint64_t index) {
    const lexer::LexToken &token = tokens_[index];
    Item item;
    item.kind = ItemKind::Token;
    item.token = index;
    item.start = token.start;
    item.end = token.end();
    append(item);
  }

  // ---- range pass --------------------------------------------------------

  struct Segment {
    // Ties a stretch of the joined text to its token. With own_text the token's bytes were copied
    // as they are and offsets map one to one; without it the token added nothing, a line break or
    // a fixed substitute.
    std::size_t concat_start;
    std::uint64_t token;
    bool own_text;
  };
  struct Range {
    std::uint64_t start;
    std::uint64_t end;
    CstKind kind;
  };

  // Finds the last segment that starts at or before the position. Tokens that add no text share
  // their start with the one after them, and the last one wins: with starts 0, 2, 3, 3 for text,
  // line break, marker and text, position 3 lands in the second text, not in the marker.
  std::uint64_t to_source(std::size_t position) const noexcept {
    std::size_t low = 0;
    std::size_t high = segments_.size();
    while (high - low > 1) {
      const std::size_t mid = (low + high) / 2;
      if (segments_[mid].concat_start <= position) {
        low = mid;
      } else {
        high = mid;
      }
    }
    const Segment &segment = segments_[low];
    const lexer::LexToken &token = tokens_[segment.token];
    if (segment.own_text) {
      return token.start + std::min<std::uint64_t>(position - segment.concat_start, token.length);
    }
    return position == segment.concat_start ? token.start : token.end();
  }
  LexKind kind_at_concat(std::size_t position) const noexcept {
    std::size_t low = 0;
    std::size_t high = segments_.size();
    while (high - low > 1) {
      const std::size_t mid = (low + high) / 2;
      if (segments_[mid].concat_start <= position) {
        low = mid;
      } else {
        high = mid;
      }
    }
    return segments_.empty() ? LexKind::Error : tokens_[segments_[low].token].kind;
  }

  void build_items_with_ranges(std::span<const TreeEvent> run) {
    // The run is scanned as joined text in which markers and whitespace tokens are left out and a
    // line break is one `\n`. A code span opened on one line and closed on the next is then found
    // like one on a single line, and its bounds are mapped back to the source.
    concat_.clear();
    segments_.clear();
    for (const TreeEvent &run_event : run) {
      const std::uint64_t index = run_event.token_index();
      const lexer::LexToken &token = tokens_[index];
      switch (token.kind) {
      case LexKind::Whitespace:
      case LexKind::RoxygenMarker:
        segments_.push_back({concat_.size(), index, false});
        break;
      case LexKind::Newline:
        segments_.push_back({concat_.size(), index, false});
        concat_ += '\n';
        break;
      case LexKind::RoxygenRdMacro:
        segments_.push_back({concat_.size(), index, false});
        // Hides the macro's own text, so a backquote or `<` inside it cannot start or end
        // anything. edge_char gives the same two characters as the macro's edges.
        concat_ += "x-";
        break;
      default:
        segments_.push_back({concat_.size(), index, true});
        concat_ += token.text();
        break;
      }
    }
    std::vector<Range> ranges;
    const std::string_view text = concat_;
    std::size_t c = 0;
    while (c < text.size()) {
      const char byte = text[c];
      if (byte == '`') {
        const LexKind kind = kind_at_concat(c);
        std::size_t open_end = c;
        while (open_end < text.size() && text[open_end] == '`') {
          ++open_end;
        }
        // A backquote run opens a span in plain text or in a code token. In another kind of token
        // the whole run is stepped over, so that a shorter part of it is not tried as an opener.
        if (kind != LexKind::RoxygenText && kind != LexKind::MdCode) {
          c = open_end;
          continue;
        }
        const std::size_t length = open_end - c;
        std::size_t j = open_end;
        std::size_t close = std::string_view::npos;
        // The closing run must have exactly the opener's length. For ``` ``a`b`` ``` the opener is
        // 2 long; the single backquote at 3 is passed over with `j` set to 4, and the run from 5
        // to 7 closes the span.
        while (j < text.size()) {
          const std::size_t run_start = text.find('`', j);
          if (run_start == std::string_view::npos) {
            break;
          }
          std::size_t run_end = run_start;
          while (run_end < text.size() && text[run_end] == '`') {
            ++run_end;
          }
          if (run_end - run_start == length) {
            close = run_end;
            break;
          }
          j = run_end;
        }
        // Without a closer the opening run is plain text. The scan goes on right behind it, so
        // what follows can still hold a span or a tag.
        if (close == std::string_view::npos) {
          c = open_end;
          continue;
        }
        const std::uint64_t start = to_source(c);
        // The end is mapped through the last byte of the span and then moved on by one. Mapping
        // `close` itself would give the next segment, which may lie beyond a line break and a
        // marker.
        const std::uint64_t end = to_source(close - 1) + 1;
        // A span that is exactly one MdCode token is already represented by that token, so no node
        // is put around it. The scan still jumps past it, which keeps its inside from being read
        // as markup.
        const bool one_code_token = kind == LexKind::MdCode && [&] {
          for (const TreeEvent &run_event : run) {
            const std::uint64_t index = run_event.token_index();
            if (tokens_[index].start == start) {
              return tokens_[index].end() == end && tokens_.kind(index) == LexKind::MdCode;
            }
          }
          return false;
        }();
        if (!one_code_token) {
          ranges.push_back({start, end, CstKind::ROXYGEN_MD_CODE});
        }
        c = close;
        continue;
      }
      if (byte == '<' && kind_at_concat(c) == LexKind::RoxygenText) {
        // Autolinks are tried before HTML, so text that both would accept becomes a link. If none
        // of the three matches, the `<` is ordinary text and the scan moves on by that one byte.
        std::optional<std::size_t> end = lex::scan_uri_autolink(text, c);
        CstKind kind = CstKind::ROXYGEN_MD_LINK;
        if (!end) {
          end = lex::scan_email_autolink(text, c);
        }
        if (!end) {
          end = lex::scan_inline_html(text, c);
          kind = CstKind::ROXYGEN_MD_HTML;
        }
        if (end) {
          ranges.push_back({to_source(c), to_source(*end - 1) + 1, kind});
          c = *end;
          continue;
        }
      }
      ++c;
    }
    // Rebuild the run: tokens outside the ranges stay, tokens cut by a
    // boundary become pieces, each range one node.
    std::size_t next_range = 0;
    // The scan went on from the end of each range, so the ranges are in source order and do not
    // overlap; one cursor is enough. While this flag is set, next_range names the range still
    // open, which may have begun in an earlier token.
    bool in_range = false;
    for (const TreeEvent &run_event : run) {
      const std::uint64_t index = run_event.token_index();
      const lexer::LexToken &token = tokens_[index];
      std::uint64_t position = token.start;
      const std::uint64_t end = token.end();
      bool cut = false;
      // Handles the range edges that lie before the token's end. A token at 10 to 20 with a range
      // from 13 to 17 gives the piece 10 to 13, Enter, the piece 13 to 17, Leave, and after the
      // loop the piece 17 to 20. An edge at the token's very start cuts nothing, and the token
      // stays whole.
      while (next_range < ranges.size()) {
        const std::uint64_t boundary = in_range ? ranges[next_range].end : ranges[next_range].start;
        if (boundary >= end) {
          break;
        }
        if (boundary > position) {
          append_piece(position, boundary);
          cut = true;
          position = boundary;
        }
        append_range_edge(in_range ? ItemKind::Leave : ItemKind::Enter, ranges[next_range].kind);
        if (in_range) {
          ++next_range;
        }
        in_range = !in_range;
      }
      if (cut) {
        append_piece(position, end);
      } else {
        append_token(index);
      }
      // The loop above leaves an edge at `end` alone, so a range that stops exactly with this
      // token is closed here; otherwise the next token would fall inside the node.
      if (in_range && ranges[next_range].end == end) {
        append_range_edge(ItemKind::Leave, ranges[next_range].kind);
        in_range = false;
        ++next_range;
      }
    }
    // Keeps Enter and Leave balanced should the tokens run out before the open range ends.
    if (in_range) {
      append_range_edge(ItemKind::Leave, ranges[next_range].kind);
    }
  }
  void append_piece(std::uint64_t start, std::uint64_t end) {
    if (end <= start) {
      return;
    }
    Item item;
    item.kind = ItemKind::Piece;
    item.start = start;
    item.end = end;
    append(item);
  }
  void append_range_edge(ItemKind kind, CstKind node) {
    Item item;
    item.kind = kind;
    item.node = node;
    // The mark lets parse_delimited and close_link step over the whole range, so that stars and
    // brackets inside code, autolinks or HTML do not pair with those outside.
    item.range = true;
    append(item);
  }

  // ---- flanking ----------------------------------------------------------

  // The character a flanking test sees next to a delimiter run: the last
  // character of the item before it (`before`) or the first of the item
  // after it. None (0xFFFFFFFF) stands for white space.
  char32_t edge_char(std::uint32_t id, bool before) const noexcept {
    // A plain space is the answer for both ends of the run and for an empty item, so a delimiter
    // there is treated as standing next to white space.
    constexpr char32_t kSpace = U' ';
    while (id != kNone) {
      const Item &item = items_[id];
      if (item.kind == ItemKind::Enter || item.kind == ItemKind::Leave) {
        // Node edges have no text, so the test looks through them to the nearest item that does.
        id = before ? item.prev : item.next;
        continue;
      }
      if (item.kind == ItemKind::Token) {
        const LexKind kind = tokens_.kind(item.token);
        // A tag's text starts after its name, as a line does after the
        // marker: `@details*a*` emphasises `a`.
        if (kind == LexKind::RoxygenMarker || kind == LexKind::RoxygenTagName ||
            kind == LexKind::RoxygenAt) {
          return kSpace;
        }
        if (kind == LexKind::RoxygenRdMacro) {
          return before ? U'-' : U'x';
        }
      }
      const std::string_view text = item_text(item);
      if (text.empty()) {
        return kSpace;
      }
      return before ? last_char(text) : first_char(text);
    }
    return kSpace;
  }

  void compute_flanking() {
    for (std::uint32_t id = head_; id != kNone; id = items_[id].next) {
      Item &item = items_[id];
      if (item.kind != ItemKind::Token || tokens_.kind(item.token) != LexKind::MdEmphasisDelim) {
        continue;
      }
      const char32_t before = edge_char(item.prev, true);
      const char32_t after = edge_char(item.next, false);
      const bool before_space = is_white_space_scalar(before);
      const bool after_space = is_white_space_scalar(after);
      const bool before_punct = is_punctuation(before);
      const bool after_punct = is_punctuation(after);
      // A run can be left-flanking if no space follows it; when punctuation follows, space or
      // punctuation must also stand before it. `right` mirrors this. For `*a` at the start of a
      // line, `before` is a space and `after` is `a`, so the run is left-flanking and not
      // right-flanking.
      const bool left = !after_space && (!after_punct || before_space || before_punct);
      const bool right = !before_space && (!before_punct || after_space || after_punct);
      if (source_[item.start] == '*') {
        item.can_open = left;
        item.can_close = right;
      } else {
        // Underscores are stricter than stars: the one in `foo_bar` is both left- and
        // right-flanking with no punctuation beside it, so it can neither open nor close and the
        // name stays whole.
        item.can_open = left && (!right || before_punct);
        item.can_close = right && (!left || after_punct);
      }
    }
  }

  // ---- delimiter stack ---------------------------------------------------

  std::uint32_t push_delimiter(Delimiter delimiter) {
    delimiter.prev = top_;
    delimiter.next = kNone;
    delimiters_.push_back(delimiter);
    const auto id = static_cast<std::uint32_t>(delimiters_.size() - 1);
    if (top_ != kNone) {
      delimiters_[top_].next = id;
    }
    top_ = id;
    return id;
  }
  // Takes the entry off the stack but leaves its item in the run, so characters that found no
  // partner are still written. The newest entry is the one without a `next`, hence the change to
  // top_.
  void remove_delimiter(std::uint32_t id) {
    Delimiter &d = delimiters_[id];
    if (d.prev != kNone) {
      delimiters_[d.prev].next = d.next;
    }
    if (d.next != kNone) {
      delimiters_[d.next].prev = d.prev;
    } else {
      top_ = d.prev;
    }
  }
  std::uint64_t remaining(std::uint32_t delimiter) const noexcept {
    const Item &item = items_[delimiters_[delimiter].item];
    return item.end - item.start;
  }

  // Pairs the emphasis runs above `bottom` (kNone: the whole stack).
  void process_emphasis(std::uint32_t bottom) {
    // Openers bottom per character, per whether the closer can open, and
    // per the closer's length modulo 3.
    std::array<std::uint32_t, 12> openers_bottom;
    // Each slot marks how far down an opener for that sort of closer is still worth looking for.
    // At first that is the bottom of the stretch being worked on.
    openers_bottom.fill(bottom);
    std::uint32_t closer = bottom == kNone ? first_delimiter() : delimiters_[bottom].next;
    while (closer != kNone) {
      Delimiter &c = delimiters_[closer];
      if (c.character == '[' || !c.can_close) {
        closer = c.next;
        continue;
      }
      // Six slots per character. A `**` that could also open gets 0 + 3 + 2 = 5; a single `_` that
      // can only close gets 6 + 0 + 1 = 7.
      const std::size_t slot =
          (c.character == '*' ? 0 : 6) + (c.can_open ? 3 : 0) + c.initial_length % 3;
      std::uint32_t opener = c.prev;
      bool found = false;
      while (opener != kNone && opener != bottom && opener != openers_bottom[slot]) {
        const Delimiter &o = delimiters_[opener];
        if (o.character == c.character && o.can_open) {
          // The rule of three: if either run could both open and close, lengths that add up to a
          // multiple of 3 do not pair, unless both are multiples of 3. In `*a**b*` the `**` cannot
          // pair with either star, 1 + 2 being 3, so the outer stars pair and the `**` remains as
          // text inside the emphasis.
          const bool odd_match = (c.can_open || o.can_close) &&
                                 (o.initial_length + c.initial_length) % 3 == 0 &&
                                 !(o.initial_length % 3 == 0 && c.initial_length % 3 == 0);
          if (!odd_match) {
            found = true;
            break;
          }
        }
        opener = o.prev;
      }
      if (!found) {
        // The search found nothing from here down, so later closers of the same sort stop at this
        // point instead of walking the same entries again. A run that can also open stays on the
        // stack as a possible opener.
        openers_bottom[slot] = c.prev;
        const std::uint32_t next = c.next;
        if (!c.can_open) {
          remove_delimiter(closer);
        }
        closer = next;
        continue;
      }
      // Two characters make strong emphasis, one makes plain. `***a***` takes 2 from both runs
      // first, then comes round again with 1 left in both, giving strong inside plain emphasis.
      const std::uint64_t use = remaining(opener) >= 2 && remaining(closer) >= 2 ? 2 : 1;
      wrap_emphasis(delimiters_[opener].item, delimiters_[closer].item, use);
      // The delimiters between the pair can no longer match.
      for (std::uint32_t d = delimiters_[opener].next; d != closer;) {
        const std::uint32_t next = delimiters_[d].next;
        remove_delimiter(d);
        d = next;
      }
      if (remaining(opener) == 0) {
        remove_delimiter(opener);
      }
      // Moves on only when the closer is used up; a closer with characters left is tried again
      // against the openers further down.
      if (remaining(closer) == 0) {
        const std::uint32_t next = delimiters_[closer].next;
        remove_delimiter(closer);
        closer = next;
      }
    }
    // Whatever is left above the bottom stays unmatched.
    std::uint32_t d = bottom == kNone ? first_delimiter() : delimiters_[bottom].next;
    // Brackets are passed over here, as close_link decides about them. The emphasis runs dropped
    // keep their items, and emit writes what is left of them.
    while (d != kNone) {
      const std::uint32_t next = delimiters_[d].next;
      if (delimiters_[d].character != '[') {
        remove_delimiter(d);
      }
      d = next;
    }
  }
  std::uint32_t first_delimiter() const noexcept {
    std::uint32_t d = top_;
    while (d != kNone && delimiters_[d].prev != kNone) {
      d = delimiters_[d].prev;
    }
    return d;
  }

  void wrap_emphasis(std::uint32_t opener, std::uint32_t closer, std::uint64_t use) {
    const CstKind kind = use == 2 ? CstKind::ROXYGEN_MD_STRONG : CstKind::ROXYGEN_MD_EMPH;
    Item enter;
    enter.kind = ItemKind::Enter;
    enter.node = kind;
    Item open_delim;
    open_delim.kind = ItemKind::Delim;
    // Characters are taken from the inner side of both runs, the end of the opener and the start
    // of the closer. Whatever remains lies outside the new node, so a later pair from the same
    // runs encloses this one.
    open_delim.start = items_[opener].end - use;
    open_delim.end = items_[opener].end;
    open_delim.token = items_[opener].token;
    items_[opener].end -= use;
    const std::uint32_t enter_id = new_item(enter);
    link_after(opener, enter_id);
    link_after(enter_id, new_item(open_delim));
    Item close_delim;
    close_delim.kind = ItemKind::Delim;
    close_delim.start = items_[closer].start;
    close_delim.end = items_[closer].start + use;
    close_delim.token = items_[closer].token;
    items_[closer].start += use;
    const std::uint32_t close_id = new_item(close_delim);
    link_before(closer, close_id);
    Item leave;
    leave.kind = ItemKind::Leave;
    link_after(close_id, new_item(leave));
  }

  bool is_token(std::uint32_t id, LexKind kind) const noexcept {
    return id != kNone && items_[id].kind == ItemKind::Token &&
           tokens_[items_[id].token].kind == kind;
  }

  void parse_delimited() {
    std::uint32_t id = head_;
    while (id != kNone) {
      Item &item = items_[id];
      if (item.kind == ItemKind::Enter && item.range) {
        // Code spans, autolinks and HTML hold no delimiters.
        while (id != kNone && !(items_[id].kind == ItemKind::Leave && items_[id].range)) {
          id = items_[id].next;
        }
        if (id != kNone) {
          id = items_[id].next;
        }
        continue;
      }
      if (item.kind != ItemKind::Token) {
        id = item.next;
        continue;
      }
      const LexKind kind = tokens_.kind(item.token);
      if (kind == LexKind::MdEmphasisDelim) {
        // From here on the item is written from its range, which pairing may change, and is_token
        // no longer matches it.
        item.kind = ItemKind::Delim;
        Delimiter d;
        d.item = id;
        d.character = source_[item.start];
        d.initial_length = static_cast<std::uint32_t>(item.end - item.start);
        d.can_open = item.can_open;
        d.can_close = item.can_close;
        push_delimiter(d);
        id = item.next;
        continue;
      }
      if (kind == LexKind::MdLinkDelim) {
        item.kind = ItemKind::Delim;
        if (source_[item.start] == '[') {
          Delimiter d;
          d.item = id;
          d.character = '[';
          push_delimiter(d);
          id = item.next;
          continue;
        }
        // close_link may add items or take some out of the list, so it names the item to go on
        // with.
        id = close_link(id);
        continue;
      }
      id = item.next;
    }
    // Runs inside links were paired when their link formed; this pairs the rest over the whole
    // run, now that the brackets are settled.
    process_emphasis(kNone);
  }

  // At a closing bracket: forms a link with the nearest opener when the
  // closer's form allows one. Returns the item to continue with.
  std::uint32_t close_link(std::uint32_t closer) {
    std::uint32_t opener = top_;
    while (opener != kNone && delimiters_[opener].character != '[') {
      opener = delimiters_[opener].prev;
    }
    const std::uint32_t after_closer = items_[closer].next;
    if (opener == kNone) {
      return after_closer;
    }
    if (!delimiters_[opener].active) {
      remove_delimiter(opener);
      return after_closer;
    }
    const std::string_view text = item_text(items_[closer]);
    // A closer token longer than a bare `]` brings its own ending and forms a link at once. A bare
    // one is judged by what follows it.
    bool formed = text != "]";
    std::uint64_t closer_end = items_[closer].end;
    std::uint32_t absorbed_last = kNone; // the last item taken into the closer
    std::uint32_t tail_item = kNone;     // tail: the item holding the tail's end
    std::uint64_t tail_end = 0;
    if (!formed) {
      const std::uint32_t next = after_closer;
      if (is_token(next, LexKind::MdLink)) {
        formed = true;
        closer_end = items_[next].end;
        absorbed_last = next;
      } else if (is_token(next, LexKind::MdLinkDelim) && source_[items_[next].start] == '[') {
        // Looks for the `]` that ends a second bracket pair directly after the first. The first
        // bracket token met decides: if it is anything but a bare `]`, this form fails.
        for (std::uint32_t k = items_[next].next; k != kNone; k = items_[k].next) {
          if (items_[k].kind == ItemKind::Enter && items_[k].range) {
            // A code span, autolink or HTML range is one item: brackets
            // inside it do not count.
            while (k != kNone && !(items_[k].kind == ItemKind::Leave && items_[k].range)) {
              k = items_[k].next;
            }
            if (k == kNone) {
              break;
            }
            continue;
          }
          if (is_token(k, LexKind::MdLinkDelim)) {
            if (item_text(items_[k]) == "]") {
              formed = true;
              closer_end = items_[k].end;
              absorbed_last = k;
            }
            break;
          }
        }
      } else if (is_token(next, LexKind::RoxygenText) && source_[items_[next].start] == '(') {
        formed = link_tail(next, tail_item, tail_end);
      }
    }
    if (!formed) {
      // A bracket pair with nothing usable after it, or with a `(` that begins no valid tail, is
      // still a link by itself, provided no unescaped bracket is left in the text between the two.
      formed = true;
      for (std::uint32_t k = items_[delimiters_[opener].item].next; k != closer;
           k = items_[k].next) {
        const Item &between = items_[k];
        if ((between.kind == ItemKind::Token || between.kind == ItemKind::Piece ||
             between.kind == ItemKind::Delim) &&
            has_unescaped_bracket(item_text(between))) {
          formed = false;
          break;
        }
      }
    }
    if (!formed) {
      remove_delimiter(opener);
      return after_closer;
    }
    const std::uint32_t opener_item = delimiters_[opener].item;
    // Pairs the emphasis inside the link text while the opener still marks the lower bound. In `*a
    // [b* c](d)` the second star finds no partner above the bracket and is dropped, so it cannot
    // close the star outside the link.
    process_emphasis(opener);
    // Links never contain links: the openers below can no longer form one.
    for (std::uint32_t d = delimiters_[opener].prev; d != kNone; d = delimiters_[d].prev) {
      if (delimiters_[d].character == '[') {
        delimiters_[d].active = false;
      }
    }
    // The runs above the opener are gone after process_emphasis, so this takes off the opener
    // alone. The new top must lose its `next`, which process_emphasis follows.
    top_ = delimiters_[opener].prev;
    if (top_ != kNone) {
      delimiters_[top_].next = kNone;
    }
    Item enter;
    enter.kind = ItemKind::Enter;
    enter.node = CstKind::ROXYGEN_MD_LINK;
    // Placed before the opening bracket, so both brackets end up inside the link node.
    link_before(opener_item, new_item(enter));
    Item &closing = items_[closer];
    std::uint32_t continue_at = closing.next;
    if (absorbed_last != kNone) {
      continue_at = items_[absorbed_last].next;
      // The absorbed items leave the list and the closer's range is stretched over them: a `]` at
      // 5 to 6 followed by a token at 6 to 11 becomes one delimiter from 5 to 11.
      for (std::uint32_t k = closing.next; k != continue_at;) {
        const std::uint32_t next = items_[k].next;
        unlink(k);
        k = next;
      }
      items_[closer].end = closer_end;
    }
    std::uint32_t leave_after = closer;
    if (tail_item != kNone) {
      // The closer takes the `(`; the tail's items up to its end follow it
      // inside the link, the last one cut at the end.
      Item &first = items_[after_closer];
      // For a `]` at 8 to 9 and the text `(u) z` at 9 to 14, the closer becomes `](` at 8 to 10,
      // the first piece `u)` at 10 to 12, and the rest from 12 to 14 goes behind the link.
      items_[closer].end += 1;
      first.kind = ItemKind::Piece;
      first.start += 1;
      Item &last = items_[tail_item];
      if (last.end > tail_end) {
        Item rest;
        rest.kind = ItemKind::Piece;
        rest.start = tail_end;
        rest.end = last.end;
        last.kind = ItemKind::Piece;
        last.end = tail_end;
        // new_item may move the items, so `first` and `last` are finished with by this point.
        link_after(tail_item, new_item(rest));
      }
      leave_after = tail_item;
    }
    Item leave;
    leave.kind = ItemKind::Leave;
    const std::uint32_t leave_id = new_item(leave);
    link_after(leave_after, leave_id);
    return tail_item != kNone ? items_[leave_id].next : continue_at;
  }

  // A link destination that continues over the following items: their
  // concatenated text from the `(` must be a valid tail. Sets the item that
  // holds the tail's end and that end's source offset.
  bool link_tail(std::uint32_t first, std::uint32_t &tail_item, std::uint64_t &tail_end) {
    concat_.clear();
    struct Span {
      std::uint32_t item;
      std::size_t concat_start;
    };
    std::vector<Span> spans;
    // Emphasis and bracket tokens ahead have not been reached by parse_delimited and are still
    // Tokens, so an underscore in a destination is read as plain text here. If the tail is valid,
    // the walk resumes behind it and those tokens do not become delimiters. A macro or a node edge
    // ends the text.
    for (std::uint32_t k = first; k != kNone; k = items_[k].next) {
      const Item &item = items_[k];
      if (item.kind != ItemKind::Token && item.kind != ItemKind::Piece) {
        break;
      }
      LexKind kind = LexKind::RoxygenText;
      if (item.kind == ItemKind::Token) {
        kind = tokens_.kind(item.token);
      }
      if (kind == LexKind::RoxygenRdMacro) {
        break;
      }
      spans.push_back({k, concat_.size()});
      if (kind == LexKind::Newline) {
        concat_ += '\n';
      } else if (kind != LexKind::Whitespace && kind != LexKind::RoxygenMarker) {
        concat_ += item_text(item);
      }
    }
    const auto end = lex::scan_link_tail(concat_, 0);
    if (!end) {
      return false;
    }
    // The span whose text holds the tail's last byte.
    const std::size_t last = *end - 1;
    // Searches from the back for the same reason as to_source: spans without text share their
    // start with the one that follows, and the later one holds the byte.
    for (std::size_t s = spans.size(); s-- > 0;) {
      if (spans[s].concat_start <= last) {
        const Item &item = items_[spans[s].item];
        tail_item = spans[s].item;
        tail_end = item.start + (last - spans[s].concat_start) + 1;
        if (tail_end > item.end) {
          tail_end = item.end;
        }
        return true;
      }
    }
    return false;
  }

  void emit() {
    for (std::uint32_t id = head_; id != kNone; id = items_[id].next) {
      const Item &item = items_[id];
      switch (item.kind) {
      case ItemKind::Token:
        out_.push_back(TreeEvent::token(item.token));
        break;
      case ItemKind::Piece:
        // A piece can be empty after a cut, for instance when the `(` was all the text of its
        // token; it is then left out.
        if (item.end > item.start) {
          out_.push_back(TreeEvent::synthesized(CstKind::ROXYGEN_TEXT, item.start, item.end));
        }
        break;
      case ItemKind::Delim:
        if (item.end > item.start) {
          const lexer::LexToken &token = tokens_[item.token];
          // A delimiter whose range was not changed goes back as its own token. One that was cut
          // or stretched matches no token and is written as a synthesized delimiter over its
          // range.
          if (item.start == token.start && item.end == token.end()) {
            out_.push_back(TreeEvent::token(item.token));
          } else {
            out_.push_back(TreeEvent::synthesized(CstKind::ROXYGEN_MD_DELIM, item.start, item.end));
          }
        }
        break;
      case ItemKind::Enter:
        out_.push_back(TreeEvent::enter(item.node));
        break;
      case ItemKind::Leave:
        out_.push_back(TreeEvent::leave());
        break;
      }
    }
  }

  const lexer::TokenList &tokens_;
  const char *source_;
  BlockSink &out_;
  std::vector<Item> items_;
  std::vector<Delimiter> delimiters_;
  std::uint32_t head_ = kNone;
  std::uint32_t tail_ = kNone;
  std::uint32_t top_ = kNone;
  // Used by the range pass and afterwards by link_tail, which overwrites it; segments_ therefore
  // describes it just during the range pass.
  std::string concat_;
  std::vector<Segment> segments_;
};

// Whether the block holds anything the pass could rewrite: a delimiter
// token, or a text token with `<` or a backquote (which only the range pass
// handles). Delimiters are tested first: they need no look at the text.
bool block_has_markup(const lexer::TokenList &tokens, std::span<const TreeEvent> events) noexcept {
  for (const TreeEvent &event : events) {
    if (event.tag == TreeEvent::Tag::Token) {
      const LexKind kind = tokens[event.token_index()].kind;
      if (kind == LexKind::MdLinkDelim || kind == LexKind::MdEmphasisDelim) {
        return true;
      }
    }
  }
  for (const TreeEvent &event : events) {
    if (event.tag == TreeEvent::Tag::Token && has_range_byte(tokens[event.token_index()])) {
      return true;
    }
  }
  return false;
}

// The rewrite of a block that holds markup: each run of tokens outside code
// sections that holds some goes through the run parser, every other event
// is pushed as it is.
void push_rewritten_block(const lexer::TokenList &tokens, std::uint64_t count,
                          std::span<const TreeEvent> block, BlockSink out);

} // namespace

void rewrite_block_inlines(const lexer::TokenList &tokens, std::uint64_t count,
                           cst::EventList &events, std::size_t block_start, bool markdown) {
  if (!markdown) {
    return;
  }
  const std::span<const TreeEvent> tail(events.data() + block_start, events.size() - block_start);
  if (!block_has_markup(tokens, tail)) {
    return;
  }
  // The copy is needed because `tail` looks into `events` itself, and the rewritten block is
  // pushed over the same stretch once the list has been cut back.
  const cst::EventList block(tail.begin(), tail.end());
  events.resize(block_start);
  push_rewritten_block(tokens, count, block, events);
}

// Here the block lies in storage apart from the sink, so it can be read while the output is
// written, without a copy. A block that needs no rewriting is replayed event by event.
void push_block_inlines(const lexer::TokenList &tokens, std::uint64_t count,
                        std::span<const TreeEvent> block, bool markdown, BlockSink out) {
  if (markdown && block_has_markup(tokens, block)) {
    push_rewritten_block(tokens, count, block, out);
    return;
  }
  for (const TreeEvent &event : block) {
    out.push_back(event);
  }
}

namespace {

void push_rewritten_block(const lexer::TokenList &tokens, std::uint64_t count,
                          std::span<const TreeEvent> block, BlockSink out) {
  RunParser parser(tokens, out);
  // Outlives a single run, since a section may hold several runs with node events between them;
  // entering the next section clears it.
  bool code_section = false;
  const std::size_t n = block.size();
  std::size_t i = 0;
  while (i < n) {
    const TreeEvent &event = block[i];
    if (event.tag != TreeEvent::Tag::Token) {
      out.push_back(event);
      if (event.tag == TreeEvent::Tag::Enter &&
          event.kind == cst::to_raw(CstKind::ROXYGEN_SECTION)) {
        code_section = false;
      }
      ++i;
      continue;
    }
    // A run of tokens; a tag name in it decides whether it is code.
    std::size_t j = i;
    bool has_delimiters = false;
    bool has_range_bytes = false;
    for (; j < n && block[j].tag == TreeEvent::Tag::Token; ++j) {
      check_invariant(block[j].token_index() < count, "roxygen inline pass: token index in range");
      const lexer::LexToken &token = tokens[block[j].token_index()];
      if (token.kind == LexKind::RoxygenTagName) {
        const std::string_view name = token.text();
        // Judged before the run is handed on, so the run that holds the tag name is itself covered
        // by the answer.
        code_section = name == "rawRd" || name == "usage" || tables::is_code_tag(name);
      }
      has_delimiters = has_delimiters || token.kind == LexKind::MdLinkDelim ||
                       token.kind == LexKind::MdEmphasisDelim;
      has_range_bytes = has_range_bytes || has_range_byte(token);
    }
    const std::span<const TreeEvent> run(block.data() + i, j - i);
    // Runs are parsed one at a time and node events separate them, so delimiters do not pair
    // across a paragraph or tag boundary. Code sections go out as they came, stars and brackets
    // included.
    if ((has_delimiters || has_range_bytes) && !code_section) {
      parser.parse(run, has_delimiters, has_range_bytes);
    } else {
      for (const TreeEvent &token : run) {
        out.push_back(token);
      }
    }
    i = j;
  }
}

} // namespace

// Makes the test of block_has_markup on the lexer's tokens, before any events exist, which lets a
// caller skip the pass entirely. It does not know about code sections, so true means just that the
// pass may have work. `to` must not exceed the number of tokens.
bool tokens_have_markup(const lexer::TokenList &tokens, std::uint64_t from,
                        std::uint64_t to) noexcept {
  for (std::uint64_t i = from; i < to; ++i) {
    const lexer::LexToken &token = tokens[i];
    if (token.kind == LexKind::MdLinkDelim || token.kind == LexKind::MdEmphasisDelim ||
        has_range_byte(token)) {
      return true;
    }
  }
  return false;
}

} // namespace orvex::parser::roxygen::inlines
