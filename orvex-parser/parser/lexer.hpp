// The R lexer: the whole text of a file becomes one flat list of tokens that
// tile it exactly. Lexing never fails; a character no rule accepts becomes an
// `Error` token of that one character.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-base/discard_pages.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/text_span.hpp"

// In a checked build (Debug and the sanitizers) the token accessors stay out
// of line: inlined with their checks, they grow the frames of the parser's
// recursion past what a deep nesting may take of a 2 MiB thread stack.
// Elsewhere they are always inlined: the parser calls them at hundreds of
// places, more than the compiler's own limits inline by themselves, and a
// call per token read is a large part of a parse.
#ifdef ORVEX_VERIFY_TREES
#define ORVEX_TOKEN_ACCESS [[gnu::noinline]]
#else
#define ORVEX_TOKEN_ACCESS [[gnu::always_inline]]
#endif

namespace orvex::parser::lexer {

/// The lexer's own 8-bit token kinds; `lexer_kind_to_syntax` maps them onto
/// tree kinds when the tree is built.
enum class LexKind : std::uint8_t {
#define LEX_KIND(name, number, cst) name = number,
#include "orvex-parser/parser/lex_kinds.def"
};

inline constexpr std::uint8_t kLexKindCount = 79;

/// One token: its byte range in the lexed text and its kind; `text()` is a
/// view of its bytes in the input (never a copy) and `end() > start`.
/// Offsets are 32-bit, as in the tree: only texts below 4 GiB are lexed.
struct LexToken {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  const char *data = nullptr; // the token's first byte in the input
  LexKind kind = LexKind::Error;

  /// The token over `text[start, end)`.
  static LexToken over(std::string_view text, std::uint32_t start, std::uint32_t end,
                       LexKind kind) noexcept {
    return {start, end - start, text.data() + start, kind};
  }
  [[nodiscard]] std::string_view text() const noexcept { return {data, length}; }
  [[nodiscard]] std::uint32_t end() const noexcept { return start + length; }
  [[nodiscard]] cst::TextSpan span() const noexcept { return {start, start + length}; }

  friend bool operator==(const LexToken &, const LexToken &) = default;
};

/// The lexer's tokens, in order, in 5 bytes each: their starts and their
/// kinds, in two arrays, handed out as `LexToken` values. A token ends
/// where the next one starts (the starts array holds one entry more: the
/// end of the last token), so lengths cost nothing while the tokens tile
/// the text, as the lexer's do; the length of a token that does not end
/// where the next one starts is kept aside, by index. A file has about one
/// token per four bytes and every later pass walks this list, so its size
/// is what the parse pays in memory and in page faults; kind scans read one
/// byte a token. All tokens of one list view the same text: a token's bytes
/// are at the same distance from its start as the first token's. The arrays
/// are plain storage, not value-initialised: the lexer reserves a token per
/// input byte and writes only what it uses (see `TiledWriter`).
class TokenList {
public:
  /// A random-access iterator over the tokens, by value.
  class const_iterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = LexToken;
    using difference_type = std::ptrdiff_t;
    using reference = LexToken;
    struct pointer {
      LexToken token;
      const LexToken *operator->() const noexcept { return &token; }
    };

    const_iterator() = default;
    const_iterator(const TokenList *list, std::size_t index) noexcept
        : list_(list), index_(index) {}
    LexToken operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return {(*list_)[index_]}; }
    LexToken operator[](difference_type n) const {
      return (*list_)[index_ + static_cast<std::size_t>(n)];
    }
    const_iterator &operator++() noexcept {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator old = *this;
      ++index_;
      return old;
    }
    const_iterator &operator--() noexcept {
      --index_;
      return *this;
    }
    const_iterator operator--(int) noexcept {
      const_iterator old = *this;
      --index_;
      return old;
    }
    const_iterator &operator+=(difference_type n) noexcept {
      index_ += static_cast<std::size_t>(n);
      return *this;
    }
    const_iterator &operator-=(difference_type n) noexcept {
      index_ -= static_cast<std::size_t>(n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) noexcept {
      return it += n;
    }
    friend const_iterator operator+(difference_type n, const_iterator it) noexcept {
      return it += n;
    }
    friend const_iterator operator-(const_iterator it, difference_type n) noexcept {
      return it -= n;
    }
    friend difference_type operator-(const_iterator a, const_iterator b) noexcept {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const_iterator a, const_iterator b) noexcept {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const_iterator a, const_iterator b) noexcept {
      return a.index_ <=> b.index_;
    }

  private:
    friend class TokenList;
    const TokenList *list_ = nullptr;
    std::size_t index_ = 0;
  };
  using value_type = LexToken;
  using iterator = const_iterator;

  TokenList() = default;
  /// A copy of the tokens in [first, last) of another list.
  TokenList(const_iterator first, const_iterator last) { append(first, last); }
  TokenList(const TokenList &other);
  TokenList &operator=(const TokenList &other);
  /// A list moved from is empty, as a vector moved from is.
  TokenList(TokenList &&other) noexcept { *this = std::move(other); }
  TokenList &operator=(TokenList &&other) noexcept;
  ~TokenList() = default;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  /// Inline: the parser reads tokens this way all the time.
  [[nodiscard]] ORVEX_TOKEN_ACCESS LexToken operator[](std::size_t index) const {
    check_not_released(index);
    const std::uint32_t start = starts_[index];
    std::uint32_t length = starts_[index + 1] - start;
    if (has_kept_lengths_) [[unlikely]] {
      length = kept_length(index, length);
    }
    return {start, length, base_ + start, kinds_[index]};
  }
  /// The kind of token `index` alone, for scans that test kinds only.
  [[nodiscard]] ORVEX_TOKEN_ACCESS LexKind kind(std::size_t index) const {
    check_not_released(index);
    return kinds_[index];
  }
  [[nodiscard]] LexToken front() const { return (*this)[0]; }
  /// Where offset 0 of the viewed text is; null for an empty list.
  [[nodiscard]] const char *text_base() const noexcept { return base_; }
  [[nodiscard]] LexToken back() const { return (*this)[size() - 1]; }
  [[nodiscard]] const_iterator begin() const noexcept { return {this, 0}; }
  [[nodiscard]] const_iterator end() const noexcept { return {this, size()}; }

  /// Bytes the list holds, unused reserve included.
  [[nodiscard]] std::size_t memory_bytes() const noexcept {
    return (starts_ ? (capacity_ + 1) * sizeof(starts_[0]) + capacity_ * sizeof(kinds_[0]) : 0) +
           lengths_.capacity() * sizeof(lengths_[0]);
  }
  /// Room for `count` tokens in all, allocated once: at most one reallocation.
  void reserve(std::size_t count) {
    if (!starts_ || count > capacity_) {
      reallocate(count);
    }
  }
  void clear() noexcept {
    size_ = 0;
    lengths_.clear();
    has_kept_lengths_ = false;
    released_ = 0;
    discarded_ = 0;
  }
  /// `push_back` of the token over `base[start, end)`, where `base` is where
  /// offset 0 of the viewed text is. Inline and short for the common case,
  /// a token that starts where the last one ended: the lexer pushes every
  /// token this way.
  [[gnu::always_inline]] void push_next(const char *base, std::uint32_t start, std::uint32_t end,
                                        LexKind kind) {
    if (size_ == 0 || starts_[size_] != start || base != base_) [[unlikely]] {
      push_back({start, end - start, base + start, kind});
      return;
    }
    push_tiled(end, kind);
  }
  /// Readies an empty list for `push_tiled`: its first token will start at
  /// offset 0 of the text at `base`. The list stays empty until a token is
  /// pushed, and every way of pushing one still works.
  void start_tiled(const char *base) {
    base_ = base;
    size_ = 0;
    reserve(0);
    starts_[0] = 0;
  }
  /// `push_next` of a token that starts where the last one ends, in a list
  /// that is not empty or was readied by `start_tiled`, over the same text:
  /// every token the lexer pushes. Only two appends.
  [[gnu::always_inline]] void push_tiled(std::uint32_t end, LexKind kind) {
    if (size_ == capacity_) [[unlikely]] {
      grow_to(size_ + 1);
    }
    starts_[size_ + 1] = end;
    kinds_[size_] = kind;
    ++size_;
  }

  /// Appends tiled tokens (as `push_tiled` does) through raw pointers held
  /// in registers, for the lexer's loop over the common tokens: no test of
  /// room per token. It takes the list's size when made and gives it back
  /// on `TokenList::commit`; in between the list itself is neither read nor
  /// written. Room for as many tokens as are pushed must have been made by
  /// `reserve_more`.
  class TiledWriter {
  public:
    [[gnu::always_inline]] void push(std::uint32_t end, LexKind kind) noexcept {
      starts_[size_ + 1] = end;
      kinds_[size_] = kind;
      ++size_;
    }

  private:
    friend class TokenList;
    TiledWriter(std::uint32_t *starts, LexKind *kinds, std::size_t size) noexcept
        : starts_(starts), kinds_(kinds), size_(size) {}
    std::uint32_t *starts_;
    LexKind *kinds_;
    std::size_t size_;
  };
  /// A writer at the end of a list readied by `start_tiled`.
  [[nodiscard]] TiledWriter tiled_writer() noexcept { return {starts_.get(), kinds_.get(), size_}; }
  /// Takes back the tokens `writer` pushed.
  void commit(const TiledWriter &writer) noexcept { size_ = writer.size_; }
  /// Room for at least `count` more tokens beyond the size.
  void reserve_more(std::size_t count) {
    if (capacity_ - size_ < count) [[unlikely]] {
      grow_to(size_ + count);
    }
  }
  /// Appends `token`, which must view the same text as the tokens already
  /// in the list (`InvariantError` otherwise).
  void push_back(const LexToken &token) {
    const auto base = reinterpret_cast<std::uintptr_t>(token.data) - token.start;
    if (size_ == 0) {
      base_ = reinterpret_cast<const char *>(base);
      reserve(0);
      starts_[0] = token.start;
    } else if (base != reinterpret_cast<std::uintptr_t>(base_)) [[unlikely]] {
      throw_other_text();
    } else if (starts_[size_] != token.start) [[unlikely]] {
      keep_last_length();
      starts_[size_] = token.start;
    }
    push_tiled(token.start + token.length, token.kind);
  }
  /// Appends the tokens in [first, last) of another list.
  void append(const_iterator first, const_iterator last);

  /// Faults in the storage of the next tokens to come, many pages in one
  /// call, once little of what was faulted in before is left, so that a
  /// large list does not take a page fault for every page as it is written.
  /// Inline and cheap when there is nothing to do: the lexer calls it once
  /// per token.
  void populate_ahead() noexcept {
    if (size_ >= populate_at_) [[unlikely]] {
      populate_more();
    }
  }

  /// Declares that no token before `index` will be read again, so that the
  /// memory they take can go back to the system while the list lives on (a
  /// parse that has built the tree from them). It is given back in steps of
  /// at least `kReleaseStep` tokens, or all at once when `index` is the
  /// size of a list of at least that many. In a checked build (Debug and the sanitizers), reading a
  /// released token throws `InvariantError`.
  void release_before(std::size_t index) noexcept;
  // What is not given back yet is resident at the end of a parse, when the
  // tree is at its largest, so the step is small: one call per 64,000
  // tokens, a quarter of a megabyte of starts.
  static constexpr std::size_t kReleaseStep = std::size_t{64} << 10;

  /// One run of tokens to replace: `count_in` tokens from `first` give way to
  /// `count_out` tokens (no fewer) from `out_begin` of a replacement list.
  struct Splice {
    std::size_t first;
    std::size_t count_in;
    std::size_t out_begin;
    std::size_t count_out;
  };
  /// Replaces each run of `splices` (in order, not overlapping) by its tokens
  /// of `replacements`, which view the same text. Where every run and its
  /// replacement cover the same bytes without a gap (a re-cut, as the
  /// closing-bracket pass makes), this happens in place: the list grows
  /// once, and each token after a run moves once, from the back.
  void widen(std::span<const Splice> splices, const TokenList &replacements);

  friend bool operator==(const TokenList &a, const TokenList &b);

private:
  void check_not_released([[maybe_unused]] std::size_t index) const {
#ifdef ORVEX_VERIFY_TREES
    if (index < released_) {
      throw_released(index);
    }
#endif
  }
  /// Keeps the length of the last token aside: the token pushed next does
  /// not start where it ends.
  void keep_last_length();
  /// The length kept aside for token `index`, else `tiled` (the distance to
  /// the next token's start).
  [[nodiscard]] std::uint32_t kept_length(std::size_t index, std::uint32_t tiled) const noexcept;
  void widen_by_copy(std::span<const Splice> splices, const TokenList &replacements);
  /// New storage for `capacity` tokens that keeps the tokens (and the end of
  /// the last one, or the first start a `start_tiled` wrote).
  void reallocate(std::size_t capacity);
  /// Room for `count` tokens in all, doubling as a vector does.
  void grow_to(std::size_t count);
  void populate_more() noexcept;
  [[noreturn]] void throw_released(std::size_t index) const;
  [[noreturn]] static void throw_other_text();

  // `starts_` has room for one entry more than `kinds_`: entries
  // [0, size_] are the starts and then the end of the last token. Both are
  // null until the list first has storage.
  std::unique_ptr<std::uint32_t[]> starts_;
  std::unique_ptr<LexKind[]> kinds_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;                                     // tokens `kinds_` has room for
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lengths_; // (index, length), by index
  // `!lengths_.empty()`, in one byte: every token read tests it.
  bool has_kept_lengths_ = false;
  const char *base_ = nullptr;     // where offset 0 of the viewed text would be
  std::size_t released_ = 0;       // tokens before this one are read no more
  std::size_t discarded_ = 0;      // tokens whose storage went back to the system
  std::size_t populate_at_ = 0;    // the size at which to fault in more storage
  PopulatedMark populated_starts_; // how far each array is faulted in
  PopulatedMark populated_kinds_;
};

/// What the lexer notes on its way, so that the checks after it need not
/// pass over every token again: the indices, in order, of the bracket tokens
/// (`[`, `[[`, `]`, `]]`) and of the quoted strings and backquoted names
/// that hold a backslash.
struct LexNotes {
  std::vector<std::uint32_t> brackets;
  std::vector<std::uint32_t> escaped;
};

/// Lexes the whole of `text`, which must be shorter than 4 GiB (the parse
/// refuses longer texts first; `InvariantError` otherwise). The tokens are in
/// order, each ends where the next starts, the first starts at 0 and the last
/// ends at `text.size()`; an empty text gives an empty list.
/// `roxygen_markdown` is the markdown mode in which roxygen blocks start.
/// With `notes`, the lexer appends to them.
TokenList lex(std::string_view text, bool roxygen_markdown, LexNotes *notes = nullptr);

namespace detail {
inline constexpr std::array<cst::CstKind, kLexKindCount> kSyntaxKinds = {
#define LEX_KIND(name, number, tree_kind) cst::CstKind::tree_kind,
#include "orvex-parser/parser/lex_kinds.def"
};
} // namespace detail

/// The tree kind of a lexer kind (`Backslash` and `Function` both give
/// `FUNCTION_KW`; the markdown line kinds give `ROXYGEN_TEXT`). A table
/// lookup: the tree builder calls it once per token.
constexpr cst::CstKind lexer_kind_to_syntax(LexKind kind) noexcept {
  const auto index = static_cast<std::uint8_t>(kind);
  return index < kLexKindCount ? detail::kSyntaxKinds[index] : cst::CstKind::ERROR;
}

/// The kind's name as written in the enumeration, e.g. "AssignLeft".
std::string_view lex_kind_name(LexKind kind) noexcept;

/// The end of an identifier's continuation from `position`: ASCII letters and
/// digits, `.`, `_`, and characters with the Unicode `Alphabetic` property or
/// of general category N. Returns `position` when nothing continues there
/// (also at the end of the text or at invalid UTF-8).
std::size_t scan_ident_rest(std::string_view text, std::size_t position) noexcept;

/// Appends one `Token` event for every lexer index in [from, to); nothing
/// when `from >= to`.
void push_token_events(cst::EventList &events, std::uint64_t from, std::uint64_t to);

} // namespace orvex::parser::lexer
