// The name model of one R file: its scopes (the file and each function
// definition), the bindings each construct makes, every read of a name, and
// which bindings each read reaches. Nothing is evaluated: it is a static
// approximation of R's environments, and only the file and function
// definitions open scopes.
//
// A model is built once by `build_semantic_model` (builder.hpp) and never
// changes; it holds no reference to the tree (names are interned in its own
// table, ranges are offsets), so any number of threads may read it. Lists
// are flat arrays indexed by dense 32-bit ids given in the order in which the
// builder's walk meets the constructs; every list of lists (the bindings of
// a scope, the reads of a binding, the bindings of a read, the bindings of
// one name in one scope) is a slice of one shared array.
//
// Slices are shared where the lists overlap, so the model grows with the
// file and not with the links: in `x <- 1; print(x)` written n times, the
// k-th `print(x)` reaches the first k bindings of `x`, which is the first k
// entries of the slice of (file, `x`) in the index, and the k-th binding is
// reached by the reads from the k-th on, which is a tail of the list of the
// reads that resolve to (file, `x`). A read that reaches every binding of
// its name (from a function body, which runs later) is listed once for all
// of them. Only a list that is no run of such a shared list is stored on
// its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/text_span.hpp"
#include "src/semantic/names.hpp"

namespace orvex::semantic {

using cst::TextSpan;
using ScopeId = std::uint32_t;
using BindingId = std::uint32_t;
using ReadId = std::uint32_t;

enum class ScopeKind : std::uint8_t { File = 0, Function = 1 };

enum class BindingKind : std::uint8_t {
  Assignment = 0,      // `<-`, `=`, `->`
  Parameter = 1,       // a formal argument of a function
  ForVariable = 2,     // the variable of a `for` loop
  SuperAssignment = 3, // `<<-`, `->>`, and the datasets named in `data()`
};

struct Scope {
  /// The whole text for the file scope, the `FUNCTION_EXPR` for a function.
  TextSpan range;
  /// None only for the file scope.
  std::optional<ScopeId> parent;
  ScopeKind kind = ScopeKind::File;

  friend bool operator==(const Scope &, const Scope &) = default;
};

struct Binding {
  /// The bound name as written: the target token, the parameter name, the
  /// loop variable, the dataset name.
  TextSpan range;
  NameId name = 0;
  ScopeId scope = 0;
  /// The innermost loop around the binding within the same function body.
  std::optional<TextSpan> enclosing_loop;
  /// The construct that makes the binding: the whole assignment, or the
  /// bound name itself for the other kinds. A read inside it never reaches
  /// the binding (the `x` read in `x <- x + 1` or `x <<- x + 1` is not the
  /// `x` it assigns), and in the binding's own scope a read sees it only
  /// once it has ended.
  TextSpan made_by;
  BindingKind kind = BindingKind::Assignment;
  /// True when a read or an interpolated read resolves to it.
  bool used = false;

  friend bool operator==(const Binding &, const Binding &) = default;
};

struct NameRead {
  /// The token read (the whole call for the implicit reads of `NextMethod`).
  TextSpan range;
  NameId name = 0;
  ScopeId scope = 0;
  /// Inside code that may be evaluated non-standardly (a formula, quoted
  /// code, a data-masking call's arguments, ...).
  bool non_standard = false;
  /// Inside code that runs later than its position suggests (a parameter's
  /// default, `on.exit`); resolved without regard to position.
  bool deferred = false;

  friend bool operator==(const NameRead &, const NameRead &) = default;
};

/// A name read inside a glue or cli template string.
struct InterpolatedRead {
  NameId name = 0;
  TextSpan range;
  /// The function under which the interpolating call was made.
  std::optional<NameId> callee;
  std::optional<TextSpan> callee_range;
  ScopeId scope = 0;
  bool deferred = false;

  friend bool operator==(const InterpolatedRead &, const InterpolatedRead &) = default;
};

/// A name looked up by its text rather than read as a symbol: the string
/// given to `do.call`, `match.fun`, `get0`, `exists` or `getFunction`
/// (`do.call("helper", args)` calls `helper`), or a name the R code of a
/// roxygen `\Sexpr{}` reads. It marks what it reaches as used, and one that
/// reaches nothing counts as a use of the name elsewhere in the project,
/// never as a read that must be defined: `exists("x")` is asked precisely
/// when `x` may be missing.
struct LookupRead {
  NameId name = 0;
  TextSpan range;
  ScopeId scope = 0;
  bool deferred = false;
  friend bool operator==(const LookupRead &, const LookupRead &) = default;
};

/// A package attached by `library` or `require` outside any function.
struct AttachedPackage {
  NameId name = 0;
  TextSpan range; // the argument token
  friend bool operator==(const AttachedPackage &, const AttachedPackage &) = default;
};

/// The reads that resolve to one binding, ascending: the merge of two
/// ascending lists with no read in both, each a slice of a list the model
/// shares between bindings. Iterating it allocates nothing.
class ReadList {
public:
  class iterator {
  public:
    using value_type = ReadId;
    using difference_type = std::ptrdiff_t;
    using reference = ReadId;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;

    iterator() = default;
    iterator(const ReadId *a, const ReadId *a_end, const ReadId *b, const ReadId *b_end) noexcept
        : a_(a), a_end_(a_end), b_(b), b_end_(b_end) {}

    ReadId operator*() const noexcept { return from_a() ? *a_ : *b_; }
    iterator &operator++() noexcept {
      if (from_a()) {
        ++a_;
      } else {
        ++b_;
      }
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator &x, const iterator &y) noexcept {
      return x.a_ == y.a_ && x.b_ == y.b_;
    }

  private:
    [[nodiscard]] bool from_a() const noexcept {
      return b_ == b_end_ || (a_ != a_end_ && *a_ < *b_);
    }

    const ReadId *a_ = nullptr;
    const ReadId *a_end_ = nullptr;
    const ReadId *b_ = nullptr;
    const ReadId *b_end_ = nullptr;
  };
  using const_iterator = iterator;

  ReadList() = default;
  ReadList(std::span<const ReadId> a, std::span<const ReadId> b) noexcept : a_(a), b_(b) {}

  [[nodiscard]] iterator begin() const noexcept {
    return {a_.data(), a_.data() + a_.size(), b_.data(), b_.data() + b_.size()};
  }
  [[nodiscard]] iterator end() const noexcept {
    const ReadId *a_end = a_.data() + a_.size();
    const ReadId *b_end = b_.data() + b_.size();
    return {a_end, a_end, b_end, b_end};
  }
  [[nodiscard]] std::size_t size() const noexcept { return a_.size() + b_.size(); }
  [[nodiscard]] bool empty() const noexcept { return a_.empty() && b_.empty(); }
  /// Whether `read` is in the list, by a binary search of each part.
  [[nodiscard]] bool contains(ReadId read) const noexcept {
    return std::binary_search(a_.begin(), a_.end(), read) ||
           std::binary_search(b_.begin(), b_.end(), read);
  }

private:
  std::span<const ReadId> a_;
  std::span<const ReadId> b_;
};

class SemanticBuilder;
class ReadResolver;

class SemanticModel {
public:
  SemanticModel() = default;
  SemanticModel(SemanticModel &&) noexcept = default;
  SemanticModel &operator=(SemanticModel &&) noexcept = default;
  SemanticModel(const SemanticModel &) = delete;
  SemanticModel &operator=(const SemanticModel &) = delete;

  [[nodiscard]] std::span<const Scope> scopes() const noexcept { return scopes_; }
  [[nodiscard]] std::span<const Binding> bindings() const noexcept { return bindings_; }
  [[nodiscard]] std::span<const NameRead> reads() const noexcept { return reads_; }
  /// The reads of exactly the range [start, end), ascending, found by
  /// bisection: rules ask this once per call they look at.
  [[nodiscard]] std::span<const ReadId> reads_over(std::uint32_t start,
                                                   std::uint32_t end) const noexcept;
  /// The reads whose range starts in [first, last], ordered by range, found
  /// by bisection: a rule that looks at the reads inside each of many
  /// constructs reads only those.
  [[nodiscard]] std::span<const ReadId> reads_starting_within(std::uint32_t first,
                                                              std::uint32_t last) const noexcept;
  [[nodiscard]] std::span<const InterpolatedRead> interpolated_reads() const noexcept {
    return interpolated_reads_;
  }
  /// The names of the interpolated reads that reach no binding, one per
  /// such read, in the order of `interpolated_reads`.
  [[nodiscard]] std::span<const NameId> unresolved_interpolated_names() const noexcept {
    return unresolved_interpolated_names_;
  }
  [[nodiscard]] std::span<const LookupRead> lookup_reads() const noexcept { return lookup_reads_; }
  /// The names of the lookup reads that reach no binding, one per such
  /// read, in the order of `lookup_reads`.
  [[nodiscard]] std::span<const NameId> unresolved_lookup_names() const noexcept {
    return unresolved_lookup_names_;
  }
  /// The names of the calls that pass over local bindings of their name
  /// that may not be functions (see `calls_past_local_values`), one per
  /// such call, in read order: each may call a function of the file scope
  /// or of another file of the package.
  [[nodiscard]] std::span<const NameId> names_called_past_locals() const noexcept {
    return names_called_past_locals_;
  }
  [[nodiscard]] std::span<const AttachedPackage> attached_packages() const noexcept {
    return attached_packages_;
  }
  /// The package of every `pkg::name` and `pkg:::name` and of every package
  /// loading call, in walk order, duplicates kept.
  [[nodiscard]] std::span<const NameId> used_packages() const noexcept { return used_packages_; }
  /// The name part of every `pkg::name` and `pkg:::name`, in walk order.
  [[nodiscard]] std::span<const NameId> qualified_names() const noexcept {
    return qualified_names_;
  }
  /// The spans of code that is data rather than code to run: the argument
  /// list of every quoting call (`quote(...)`, `bquote(...)`, `rlang::expr(...)`)
  /// and every formula (`y ~ x`, `~ x`), in walk order, nested ones included.
  /// `quote(while (TRUE) NULL)` is a call object, not a loop: rewriting its
  /// text changes the value it makes.
  [[nodiscard]] std::span<const TextSpan> quoted_ranges() const noexcept { return quoted_ranges_; }
  /// True when the file calls `load` or `attach`: names may appear that no
  /// code binds.
  [[nodiscard]] bool dynamic_environment() const noexcept { return dynamic_environment_; }

  /// The bindings declared directly in `scope`, in creation order.
  [[nodiscard]] std::span<const BindingId> scope_bindings(ScopeId scope) const noexcept;
  /// The bindings declared directly in `scope` under `name`, in creation
  /// order; empty when there are none. Constant time.
  [[nodiscard]] std::span<const BindingId> bindings_named(ScopeId scope,
                                                          NameId name) const noexcept;
  [[nodiscard]] std::span<const BindingId> bindings_named(ScopeId scope,
                                                          std::string_view name) const noexcept;
  /// The reads that resolve to `binding`, ascending.
  [[nodiscard]] ReadList binding_reads(BindingId binding) const noexcept;
  /// The bindings `read` resolves to, all of one scope; empty when it
  /// reaches none.
  [[nodiscard]] std::span<const BindingId> read_bindings(ReadId read) const noexcept;

  [[nodiscard]] std::string_view name(NameId id) const noexcept { return names_.text(id); }
  /// The id of `text` when some name of the model has it.
  [[nodiscard]] std::optional<NameId> find_name(std::string_view text) const noexcept {
    return names_.find(text);
  }
  [[nodiscard]] const NameTable &names() const noexcept { return names_; }

  /// Bytes the model holds.
  [[nodiscard]] std::size_t memory_bytes() const noexcept;

  /// A copy in which every offset at or after `end` is moved by `delta`,
  /// for a text in which [`start`, `end`) was replaced by `end - start +
  /// delta` bytes that the model reads nothing of; none when an offset of
  /// the model lies strictly between `start` and `end`.
  [[nodiscard]] std::optional<SemanticModel> moved_past(std::uint32_t start, std::uint32_t end,
                                                        std::int64_t delta) const;

  /// A number its owner gives the model, such as that of the parse it was
  /// built from; 0 unless set. Equality does not look at it.
  [[nodiscard]] std::uint64_t source_serial() const noexcept { return source_serial_; }
  void set_source_serial(std::uint64_t serial) noexcept { source_serial_ = serial; }
  /// A second such number: that of the text whose code the model was read
  /// from, which a model moved to a text whose code is the same keeps.
  /// Equality does not look at it.
  [[nodiscard]] std::uint64_t code_serial() const noexcept { return code_serial_; }
  void set_code_serial(std::uint64_t serial) noexcept { code_serial_ = serial; }

  /// Equal when every field is, names compared by their text.
  friend bool operator==(const SemanticModel &a, const SemanticModel &b);

private:
  friend class SemanticBuilder;
  friend class ReadResolver;

  struct IndexEntry {
    std::uint64_t key; // scope << 32 | name
    std::uint32_t begin;
    std::uint32_t count;
  };
  // A list stored as `count` ids from `begin` of a shared array.
  struct Slice {
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
  };
  [[nodiscard]] static std::uint64_t index_key(ScopeId scope, NameId name) noexcept {
    return std::uint64_t{scope} << 32 | name;
  }
  [[nodiscard]] const IndexEntry *find_entry(std::uint64_t key) const noexcept;
  /// Fills the (scope, name) index from the bindings.
  void build_index();

  std::vector<Scope> scopes_;
  std::vector<std::uint32_t> scope_binding_begin_; // one more entry than scopes
  std::vector<BindingId> scope_binding_ids_;
  std::vector<Binding> bindings_;
  std::vector<NameRead> reads_;
  // Read ids by (start, end, id), filled with the index.
  std::vector<ReadId> reads_by_range_;
  std::vector<InterpolatedRead> interpolated_reads_;
  std::vector<NameId> unresolved_interpolated_names_;
  std::vector<LookupRead> lookup_reads_;
  std::vector<NameId> unresolved_lookup_names_;
  std::vector<NameId> names_called_past_locals_;
  std::vector<AttachedPackage> attached_packages_;
  std::vector<NameId> used_packages_;
  std::vector<NameId> qualified_names_;
  std::vector<TextSpan> quoted_ranges_;
  // (scope, name) to a slice of `index_ids_`, by open addressing.
  std::vector<IndexEntry> index_entries_;
  std::vector<std::uint32_t> index_slots_; // entry + 1; 0 is empty
  // The bindings of each (scope, name) in creation order, one slice per
  // entry, the first `bindings_.size()` ids; after them, the lists of the
  // reads whose bindings are no run of their entry's slice.
  std::vector<BindingId> index_ids_;
  std::vector<Slice> read_binding_slices_; // by read, into `index_ids_`
  // The reads that resolve to each (scope, name), one list per entry: those
  // that reach only some of its bindings, ascending, then those that reach
  // all of them, ascending; after them, the lists of the bindings whose
  // reads are no run of their entry's list.
  std::vector<ReadId> binding_read_ids_;
  // By binding, into `binding_read_ids_`: a run of the reads that reach only
  // some bindings (or a list of its own), and the reads that reach all.
  std::vector<Slice> binding_read_slices_;
  std::vector<Slice> binding_all_read_slices_;
  bool dynamic_environment_ = false;
  NameTable names_;
  std::uint64_t source_serial_ = 0;
  std::uint64_t code_serial_ = 0;
};

using SemanticModelPtr = std::shared_ptr<const SemanticModel>;

} // namespace orvex::semantic
