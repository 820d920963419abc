/*
 * Answers queries on a semantic model of R code (which bindings a scope holds for a name, which
 * reads stand at given offsets, how reads and bindings link), and copies, measures and compares
 * whole models. Scopes, names, reads and bindings refer to one another by integer ids, and query
 * results are spans into the model's own vectors, so they last only while those vectors are
 * unchanged. `build_index` sorts the reads by range and groups the bindings by scope and name in
 * an open-addressing hash table; it has to run once reads and bindings are complete, before the
 * lookups that use either. Moving a model rewrites its text offsets and copies the id-based tables
 * as they are.
 */
#include "src/semantic/model.hpp"

#include "src/semantic/offset_move.hpp"

#include <algorithm>

namespace orvex::semantic {

namespace {

// The 64-bit finalizer of MurmurHash3. Callers keep only the low bits of the result, so the high
// bits of a key have to be folded down first. Each step is invertible, so distinct keys stay
// distinct until they are masked.
std::uint64_t mix(std::uint64_t key) noexcept {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return key;
}

// Reads lists stored back to back, where list `index` ends at the start of the next one, so
// `begin` needs one element more than there are lists. With `begin` = {0, 2, 5}, index 1 gives the
// three ids at 2 to 4, and index 2 gives an empty span.
template <typename T>
std::span<const T> slice(const std::vector<std::uint32_t> &begin, const std::vector<T> &ids,
                         std::uint32_t index) noexcept {
  // Widened before adding one, so the largest 32-bit index cannot wrap to 0 and pass the check. An
  // empty `begin` also ends here.
  if (static_cast<std::size_t>(index) + 1 >= begin.size()) {
    return {};
  }
  return std::span<const T>(ids.data() + begin[index], begin[index + 1] - begin[index]);
}

// Unlike `slice`, each list carries its own start and count, so lists may lie in any order, leave
// gaps or share ids. This lets several slice tables point into one id vector.
template <typename T, typename Slice>
std::span<const T> stored_slice(const std::vector<Slice> &slices, const std::vector<T> &ids,
                                std::uint32_t index) noexcept {
  if (index >= slices.size()) {
    return {};
  }
  return std::span<const T>(ids.data() + slices[index].begin, slices[index].count);
}

// Counts capacity rather than size, since reserved room is allocated too. Heap memory owned by the
// elements themselves is not included.
template <typename T> std::size_t bytes(const std::vector<T> &v) noexcept {
  return v.capacity() * sizeof(T);
}

} // namespace

// Linear probing from the hashed slot. A slot holds an entry's position plus one, so 0 can mean
// free and ends the search for an absent key. The loop stops only because `build_index` leaves at
// least half the slots free, and the mask works only because the slot count is a power of two.
const SemanticModel::IndexEntry *SemanticModel::find_entry(std::uint64_t key) const noexcept {
  if (index_slots_.empty()) {
    return nullptr;
  }
  const std::size_t mask = index_slots_.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(mix(key)) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = index_slots_[slot];
    if (entry == 0) {
      return nullptr;
    }
    if (index_entries_[entry - 1].key == key) {
      return &index_entries_[entry - 1];
    }
  }
}

// Finds the reads whose range is exactly `start` to `end`, by binary search on the same pair that
// `build_index` sorts by first. Several reads over one range come in ascending id order.
std::span<const ReadId> SemanticModel::reads_over(std::uint32_t start,
                                                  std::uint32_t end) const noexcept {
  const auto key = [this](ReadId id) {
    return std::pair{reads_[id].range.start, reads_[id].range.end};
  };
  const auto found = std::ranges::equal_range(reads_by_range_, std::pair{start, end}, {}, key);
  return {found.begin(), found.end()};
}

// Both bounds are inclusive, and where a read ends does not matter. The second search starts at
// the first one's result, so a `last` below `first` gives an empty span.
std::span<const ReadId> SemanticModel::reads_starting_within(std::uint32_t first,
                                                             std::uint32_t last) const noexcept {
  const auto start_of = [this](ReadId id) { return reads_[id].range.start; };
  const auto begin = std::ranges::lower_bound(reads_by_range_, first, {}, start_of);
  const auto end = std::ranges::upper_bound(begin, reads_by_range_.end(), last, {}, start_of);
  return {begin, end};
}

// Ids are positions in `reads_` and `bindings_`, so adding or reordering either afterwards makes
// the index stale. Bindings are grouped in three passes: count per entry, turn counts into starts,
// then place the ids. For bindings 0, 1, 2 with keys A, B, A the counts are 2 and 1, the starts 0
// and 2, and the ids end up as 0, 2, 1.
void SemanticModel::build_index() {
  reads_by_range_.resize(reads_.size());
  for (std::size_t r = 0; r < reads_.size(); ++r) {
    reads_by_range_[r] = static_cast<ReadId>(r);
  }
  // The id as last key makes the order total, so the result does not depend on how the unstable
  // sort treats equal ranges.
  std::ranges::sort(reads_by_range_, [this](ReadId a, ReadId b) {
    const TextSpan &x = reads_[a].range;
    const TextSpan &y = reads_[b].range;
    return std::tie(x.start, x.end, a) < std::tie(y.start, y.end, b);
  });
  // One entry per (scope, name), in the order of the first binding of each;
  // the slices are filled in binding order, which is creation order.
  index_entries_.clear();
  // Doubling keeps a power of two and a table at most half full: 20 bindings need 40 slots and get
  // 64.
  std::size_t slots = 16;
  while (slots < 2 * bindings_.size()) {
    slots *= 2;
  }
  index_slots_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  // Remembers each binding's entry, so the placing pass need not probe the table again.
  std::vector<std::uint32_t> entry_of(bindings_.size());
  for (std::size_t b = 0; b < bindings_.size(); ++b) {
    const std::uint64_t key = index_key(bindings_[b].scope, bindings_[b].name);
    std::size_t slot = static_cast<std::size_t>(mix(key)) & mask;
    while (index_slots_[slot] != 0 && index_entries_[index_slots_[slot] - 1].key != key) {
      slot = (slot + 1) & mask;
    }
    if (index_slots_[slot] == 0) {
      index_entries_.push_back({key, 0, 0});
      index_slots_[slot] = static_cast<std::uint32_t>(index_entries_.size());
    }
    entry_of[b] = index_slots_[slot] - 1;
    ++index_entries_[entry_of[b]].count;
  }
  std::uint32_t next = 0;
  for (IndexEntry &entry : index_entries_) {
    entry.begin = next;
    next += entry.count;
    // The count restarts as a fill cursor and is back at its full value after the last loop.
    entry.count = 0;
  }
  index_ids_.assign(bindings_.size(), 0);
  for (std::size_t b = 0; b < bindings_.size(); ++b) {
    IndexEntry &entry = index_entries_[entry_of[b]];
    index_ids_[entry.begin + entry.count++] = static_cast<BindingId>(b);
  }
}

std::span<const BindingId> SemanticModel::scope_bindings(ScopeId scope) const noexcept {
  return slice(scope_binding_begin_, scope_binding_ids_, scope);
}

std::span<const BindingId> SemanticModel::bindings_named(ScopeId scope,
                                                         NameId name) const noexcept {
  const IndexEntry *entry = find_entry(index_key(scope, name));
  if (entry == nullptr) {
    return {};
  }
  return std::span<const BindingId>(index_ids_.data() + entry->begin, entry->count);
}

// A name missing from the name table has no id, so no binding can carry it and the result is
// empty.
std::span<const BindingId> SemanticModel::bindings_named(ScopeId scope,
                                                         std::string_view name) const noexcept {
  const std::optional<NameId> id = names_.find(name);
  return id ? bindings_named(scope, *id) : std::span<const BindingId>();
}

// Both parts are slices of the same id vector, described by two separate slice tables.
ReadList SemanticModel::binding_reads(BindingId binding) const noexcept {
  return {stored_slice(binding_read_slices_, binding_read_ids_, binding),
          stored_slice(binding_all_read_slices_, binding_read_ids_, binding)};
}

// The slices point into `index_ids_`, the vector that `build_index` lays out, so changing its
// order would silently change what each read links to.
std::span<const BindingId> SemanticModel::read_bindings(ReadId read) const noexcept {
  return stored_slice(read_binding_slices_, index_ids_, read);
}

// Every text span in the model has to pass through `moved`; a new field holding offsets must be
// added here or it keeps its old position in the copy. Ids, links and names do not depend on
// offsets and are copied unchanged.
std::optional<SemanticModel> SemanticModel::moved_past(std::uint32_t start, std::uint32_t end,
                                                       std::int64_t delta) const {
  OffsetMove moved(start, end, delta);
  const auto move = [&](TextSpan &span) { moved.move(span); };
  const auto move_optional = [&](std::optional<TextSpan> &span) {
    if (span) {
      move(*span);
    }
  };
  SemanticModel copy;
  copy.scopes_ = scopes_;
  for (Scope &scope : copy.scopes_) {
    move(scope.range);
  }
  copy.scope_binding_begin_ = scope_binding_begin_;
  copy.scope_binding_ids_ = scope_binding_ids_;
  copy.bindings_ = bindings_;
  for (Binding &binding : copy.bindings_) {
    move(binding.range);
    move_optional(binding.enclosing_loop);
    move(binding.made_by);
  }
  copy.reads_ = reads_;
  for (NameRead &read : copy.reads_) {
    move(read.range);
  }
  // Offsets keep their order, so the reads keep theirs.
  copy.reads_by_range_ = reads_by_range_;
  copy.interpolated_reads_ = interpolated_reads_;
  for (InterpolatedRead &read : copy.interpolated_reads_) {
    move(read.range);
    move_optional(read.callee_range);
  }
  copy.unresolved_interpolated_names_ = unresolved_interpolated_names_;
  copy.lookup_reads_ = lookup_reads_;
  for (LookupRead &read : copy.lookup_reads_) {
    move(read.range);
  }
  copy.unresolved_lookup_names_ = unresolved_lookup_names_;
  copy.names_called_past_locals_ = names_called_past_locals_;
  copy.attached_packages_ = attached_packages_;
  for (AttachedPackage &package : copy.attached_packages_) {
    move(package.range);
  }
  copy.used_packages_ = used_packages_;
  copy.qualified_names_ = qualified_names_;
  copy.quoted_ranges_ = quoted_ranges_;
  for (TextSpan &range : copy.quoted_ranges_) {
    move(range);
  }
  // Failure is collected in `moved` over all spans and tested once, after the last move and before
  // the remaining tables are copied.
  if (moved.failed()) {
    return std::nullopt;
  }
  copy.index_entries_ = index_entries_;
  copy.index_slots_ = index_slots_;
  copy.index_ids_ = index_ids_;
  copy.read_binding_slices_ = read_binding_slices_;
  copy.binding_read_ids_ = binding_read_ids_;
  copy.binding_read_slices_ = binding_read_slices_;
  copy.binding_all_read_slices_ = binding_all_read_slices_;
  copy.dynamic_environment_ = dynamic_environment_;
  // The copied lists and the index keys hold name ids, so the copy's table must give each name the
  // same id.
  copy.names_ = names_.clone();
  return copy;
}

// A vector added to the model has to be added to this sum as well.
std::size_t SemanticModel::memory_bytes() const noexcept {
  return sizeof(*this) + bytes(scopes_) + bytes(scope_binding_begin_) + bytes(scope_binding_ids_) +
         bytes(bindings_) + bytes(reads_) + bytes(reads_by_range_) + bytes(interpolated_reads_) +
         bytes(unresolved_interpolated_names_) + bytes(lookup_reads_) +
         bytes(unresolved_lookup_names_) + bytes(names_called_past_locals_) +
         bytes(attached_packages_) + bytes(used_packages_) + bytes(qualified_names_) +
         bytes(quoted_ranges_) + bytes(index_entries_) + bytes(index_slots_) + bytes(index_ids_) +
         bytes(read_binding_slices_) + bytes(binding_read_ids_) + bytes(binding_read_slices_) +
         bytes(binding_all_read_slices_) + names_.memory_bytes();
}

namespace {

// Compares two lists element by element, names by their text.
template <typename T, typename Equal>
bool lists_equal(std::span<const T> a, std::span<const T> b, Equal equal) {
  // The form with both end iterators also compares lengths, so a list that is only a prefix of the
  // other is unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), equal);
}

} // namespace

// Two models may number the same names differently, so name ids are compared through their text.
// Scope, read and binding ids are compared directly, which makes the order of those lists part of
// equality.
bool operator==(const SemanticModel &a, const SemanticModel &b) {
  auto same_name = [&a, &b](NameId x, NameId y) { return a.name(x) == b.name(y); };
  auto same_optional_name = [&](const std::optional<NameId> &x, const std::optional<NameId> &y) {
    return x.has_value() == y.has_value() && (!x || same_name(*x, *y));
  };
  // Equal read and binding counts let the loops below use one id in both models.
  if (a.dynamic_environment_ != b.dynamic_environment_ || a.scopes_ != b.scopes_ ||
      a.quoted_ranges_ != b.quoted_ranges_ || a.scope_binding_begin_ != b.scope_binding_begin_ ||
      a.scope_binding_ids_ != b.scope_binding_ids_ || a.reads_.size() != b.reads_.size() ||
      a.bindings_.size() != b.bindings_.size()) {
    return false;
  }
  // The links compare as lists: where they are stored says nothing.
  for (ReadId r = 0; r < a.reads_.size(); ++r) {
    if (!std::ranges::equal(a.read_bindings(r), b.read_bindings(r))) {
      return false;
    }
  }
  for (BindingId id = 0; id < a.bindings_.size(); ++id) {
    if (!std::ranges::equal(a.binding_reads(id), b.binding_reads(id))) {
      return false;
    }
  }
  // The index follows from the bindings, so equal bindings give equal maps.
  return lists_equal(a.bindings(), b.bindings(),
                     [&](const Binding &x, const Binding &y) {
                       return x.range == y.range && same_name(x.name, y.name) &&
                              x.scope == y.scope && x.enclosing_loop == y.enclosing_loop &&
                              x.made_by == y.made_by && x.kind == y.kind && x.used == y.used;
                     }) &&
         lists_equal(a.reads(), b.reads(),
                     [&](const NameRead &x, const NameRead &y) {
                       return x.range == y.range && same_name(x.name, y.name) &&
                              x.scope == y.scope && x.non_standard == y.non_standard &&
                              x.deferred == y.deferred;
                     }) &&
         lists_equal(a.interpolated_reads(), b.interpolated_reads(),
                     [&](const InterpolatedRead &x, const InterpolatedRead &y) {
                       return same_name(x.name, y.name) && x.range == y.range &&
                              same_optional_name(x.callee, y.callee) &&
                              x.callee_range == y.callee_range && x.scope == y.scope &&
                              x.deferred == y.deferred;
                     }) &&
         lists_equal(a.unresolved_interpolated_names(), b.unresolved_interpolated_names(),
                     same_name) &&
         lists_equal(a.lookup_reads(), b.lookup_reads(),
                     [&](const LookupRead &x, const LookupRead &y) {
                       return same_name(x.name, y.name) && x.range == y.range &&
                              x.scope == y.scope && x.deferred == y.deferred;
                     }) &&
         lists_equal(a.unresolved_lookup_names(), b.unresolved_lookup_names(), same_name) &&
         lists_equal(a.names_called_past_locals(), b.names_called_past_locals(), same_name) &&
         lists_equal(a.attached_packages(), b.attached_packages(),
                     [&](const AttachedPackage &x, const AttachedPackage &y) {
                       return same_name(x.name, y.name) && x.range == y.range;
                     }) &&
         lists_equal(a.used_packages(), b.used_packages(), same_name) &&
         lists_equal(a.qualified_names(), b.qualified_names(), same_name);
}

} // namespace orvex::semantic
