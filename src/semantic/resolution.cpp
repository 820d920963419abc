#include "src/semantic/resolution.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orvex::semantic {

// The resolution of one model. Entries with many bindings of one name get
// an `EntryShape` on first use, so a read among them is answered by binary
// searches rather than a look at every binding.
class ReadResolver {
public:
  ReadResolver(SemanticModel &model, std::span<const std::uint32_t> read_links)
      : model_(model), read_links_(read_links) {}

  void run() {
    SemanticModel &m = model_;
    // The bindings of each scope, as slices of one array in creation order.
    m.scope_binding_begin_.assign(m.scopes_.size() + 1, 0);
    for (const Binding &binding : m.bindings_) {
      ++m.scope_binding_begin_[binding.scope + 1];
    }
    for (std::size_t s = 1; s < m.scope_binding_begin_.size(); ++s) {
      m.scope_binding_begin_[s] += m.scope_binding_begin_[s - 1];
    }
    m.scope_binding_ids_.resize(m.bindings_.size());
    {
      std::vector<std::uint32_t> fill(m.scope_binding_begin_.begin(),
                                      m.scope_binding_begin_.end() - 1);
      for (std::size_t b = 0; b < m.bindings_.size(); ++b) {
        m.scope_binding_ids_[fill[m.bindings_[b].scope]++] = static_cast<BindingId>(b);
      }
    }
    m.build_index();

    // Reads, in id order: the bindings each reaches.
    Reach reach;
    std::vector<std::int64_t> used(m.bindings_.size() + 1, 0);
    std::vector<ReadReach> reached(m.reads_.size());
    m.read_binding_slices_.resize(m.reads_.size());
    for (std::size_t r = 0; r < m.reads_.size(); ++r) {
      const NameRead &read = m.reads_[r];
      resolve_read(read.name, read.range, read.scope, read.deferred, reach);
      mark_used(reach, used);
      m.read_binding_slices_[r] = store_reach(reach);
      reached[r] = {reach.entry, reach.lo, reach.hi, reach.run};
    }

    // Interpolated reads: a local function named like the interpolating
    // one means the call is not the library's, and its reads count for
    // nothing; otherwise they mark what they reach, or stay unresolved.
    for (const InterpolatedRead &read : m.interpolated_reads_) {
      if (read.callee && read.callee_range) {
        resolve_read(*read.callee, *read.callee_range, read.scope, read.deferred, reach);
        if (reach.reaches_any()) {
          continue;
        }
      }
      resolve_read(read.name, read.range, read.scope, read.deferred, reach);
      mark_used(reach, used);
      if (!reach.reaches_any()) {
        m.unresolved_interpolated_names_.push_back(read.name);
      }
    }
    // Names looked up by a literal string (`get("f")`, `do.call("f", …)`):
    // they mark what they reach, or stay unresolved.
    for (const LookupRead &read : m.lookup_reads_) {
      resolve_read(read.name, read.range, read.scope, read.deferred, reach);
      mark_used(reach, used);
      if (!reach.reaches_any()) {
        m.unresolved_lookup_names_.push_back(read.name);
      }
    }
    std::int64_t depth = 0;
    for (std::size_t g = 0; g < m.bindings_.size(); ++g) {
      depth += used[g];
      if (depth > 0) {
        m.bindings_[m.index_ids_[g]].used = true;
      }
    }

    link_binding_reads(reached);

    // Reads linked to the function of the data-masking call around them are
    // ordinary when that function is a local one.
    for (std::size_t r = 0; r < m.reads_.size(); ++r) {
      const std::uint32_t link = read_links_[r];
      if (link != kNoLink && link < m.reads_.size() && m.read_binding_slices_[link].count > 0) {
        m.reads_[r].non_standard = false;
      }
    }
  }

private:
  // Where the bindings one read reaches lie: positions in the slice of one
  // (scope, name) entry of the index, either the run [lo, hi) or, when
  // they are no run, the positions themselves, ascending.
  struct Reach {
    std::uint32_t entry = kNoLink; // kNoLink when the read reaches nothing
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    bool run = true;
    std::vector<std::uint32_t> positions;

    void clear() noexcept {
      entry = kNoLink;
      lo = hi = 0;
      run = true;
      positions.clear();
    }
    [[nodiscard]] bool reaches_any() const noexcept { return run ? lo < hi : !positions.empty(); }
  };

  // The bindings of an entry with many of them, ordered so that a read
  // finds those it reaches without a look at each one.
  struct EntryShape {
    /// Every binding's range lies within the construct that makes it.
    bool holds_ranges = true;
    /// Any two of the constructs that make the bindings nest or lie apart.
    bool laminar = true;
    std::vector<std::uint32_t> by_end; // positions by the end of `made_by`
    std::vector<std::uint32_t> ends;   // those ends
    // The largest position among by_end[0..i], for each i.
    std::vector<std::uint32_t> prefix_max;
    std::vector<std::uint32_t> in_loops; // positions of bindings in a loop, ascending
    // Positions by the start of `made_by`, the longer first on one start.
    std::vector<std::uint32_t> by_start;
    std::vector<std::uint32_t> starts;
    // For each index of `by_start`, the index of the innermost construct
    // before it that holds it; kNoLink when none does.
    std::vector<std::uint32_t> holder;
    // The ranges of the bindings (their keys), sorted.
    std::vector<std::uint64_t> range_keys;
    // The bindings in loops grouped by the innermost loop around them: the
    // distinct loops by start (the longer first on one start), for each
    // the innermost of them that holds it (kNoLink when none does), and its
    // bindings' positions as the run [lo, hi) when they follow each other
    // (lo is kNoLink when they do not).
    std::vector<cst::TextSpan> loops;
    std::vector<std::uint32_t> loop_starts;
    std::vector<std::uint32_t> loop_holder;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> loop_runs;
    bool loops_laminar = true;
  };

  // Up to this many bindings of one name in one scope are simply scanned.
  static constexpr std::uint32_t kFewBindings = 8;

  // Whether a read at `range` reaches `binding`. A read never reaches a
  // binding at its own range or one made by the construct it stands in. In
  // its own scope (`own`: the binding's scope is the read's, and the read is
  // not deferred) a read sees a binding only once the construct that makes
  // it has ended, or when both stand in one loop (a later iteration runs
  // after the binding); in scopes further out, and for deferred reads,
  // position does not matter otherwise, since function bodies and defaults
  // run later.
  static bool reaches(const Binding &binding, cst::TextSpan range, bool own) noexcept {
    if (binding.range == range) {
      return false;
    }
    const bool in_loop = binding.enclosing_loop && binding.enclosing_loop->start <= range.start &&
                         binding.enclosing_loop->end >= range.end;
    if (own) {
      return binding.made_by.end <= range.start || in_loop;
    }
    return !binding.made_by.contains(range) || in_loop;
  }

  [[nodiscard]] const Binding &binding_at(const SemanticModel::IndexEntry &entry,
                                          std::uint32_t position) const noexcept {
    return model_.bindings_[model_.index_ids_[entry.begin + position]];
  }

  // For spans in order of start (the longer first on one start): the index
  // of the innermost earlier span that holds each one, into `holder`
  // (kNoLink when none does). A span's holder is what stays on the stack of
  // open ones once those that end before it starts are closed. False, with
  // the holders left unfinished, when two spans overlap without one holding
  // the other.
  static bool nest(std::span<const cst::TextSpan> spans, std::vector<std::uint32_t> &holder) {
    holder.assign(spans.size(), kNoLink);
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = 0; i < spans.size(); ++i) {
      while (!open.empty() && !spans[open.back()].contains(spans[i])) {
        if (spans[open.back()].end > spans[i].start) {
          return false;
        }
        open.pop_back();
      }
      holder[i] = open.empty() ? kNoLink : open.back();
      open.push_back(i);
    }
    return true;
  }

  const EntryShape &shape_of(std::uint32_t e) {
    if (shape_index_.empty()) {
      shape_index_.assign(model_.index_entries_.size(), kNoLink);
    }
    if (shape_index_[e] != kNoLink) {
      return shapes_[shape_index_[e]];
    }
    const SemanticModel::IndexEntry &entry = model_.index_entries_[e];
    const auto made_by = [&](std::uint32_t k) { return binding_at(entry, k).made_by; };
    EntryShape shape;
    shape.by_end.resize(entry.count);
    std::iota(shape.by_end.begin(), shape.by_end.end(), 0U);
    shape.by_start = shape.by_end;
    for (std::uint32_t k = 0; k < entry.count; ++k) {
      const Binding &binding = binding_at(entry, k);
      shape.holds_ranges = shape.holds_ranges && binding.made_by.contains(binding.range);
      if (binding.enclosing_loop) {
        shape.in_loops.push_back(k);
      }
    }
    std::ranges::stable_sort(shape.by_end, {}, [&](std::uint32_t k) { return made_by(k).end; });
    std::uint32_t largest = 0;
    for (const std::uint32_t k : shape.by_end) {
      shape.ends.push_back(made_by(k).end);
      largest = std::max(largest, k);
      shape.prefix_max.push_back(largest);
    }
    std::ranges::stable_sort(shape.by_start, [&](std::uint32_t a, std::uint32_t b) {
      const cst::TextSpan x = made_by(a);
      const cst::TextSpan y = made_by(b);
      return x.start != y.start ? x.start < y.start : x.end > y.end;
    });
    // One construct that overlaps another without holding it leaves the
    // bindings unordered.
    std::vector<cst::TextSpan> spans;
    spans.reserve(entry.count);
    for (const std::uint32_t k : shape.by_start) {
      spans.push_back(made_by(k));
      shape.starts.push_back(spans.back().start);
    }
    shape.laminar = nest(spans, shape.holder);
    for (std::uint32_t k = 0; k < entry.count; ++k) {
      shape.range_keys.push_back(binding_at(entry, k).range.key());
    }
    std::ranges::sort(shape.range_keys);
    group_loops(entry, shape);
    shape_index_[e] = static_cast<std::uint32_t>(shapes_.size());
    shapes_.push_back(std::move(shape));
    return shapes_.back();
  }

  void group_loops(const SemanticModel::IndexEntry &entry, EntryShape &shape) const {
    std::vector<std::pair<cst::TextSpan, std::uint32_t>> in_loop; // (loop, position)
    for (const std::uint32_t k : shape.in_loops) {
      in_loop.emplace_back(*binding_at(entry, k).enclosing_loop, k);
    }
    std::ranges::sort(in_loop, [](const auto &a, const auto &b) {
      if (a.first.start != b.first.start) {
        return a.first.start < b.first.start;
      }
      return a.first.end != b.first.end ? a.first.end > b.first.end : a.second < b.second;
    });
    for (std::size_t i = 0; i < in_loop.size();) {
      const cst::TextSpan loop = in_loop[i].first;
      const std::uint32_t lo = in_loop[i].second;
      std::uint32_t hi = lo + 1;
      bool run = true;
      for (++i; i < in_loop.size() && in_loop[i].first == loop; ++i) {
        run = run && in_loop[i].second == hi;
        ++hi;
      }
      shape.loops.push_back(loop);
      shape.loop_starts.push_back(loop.start);
      shape.loop_runs.emplace_back(run ? lo : kNoLink, run ? hi : 0);
    }
    shape.loops_laminar = nest(shape.loops, shape.loop_holder);
  }

  // In its own scope, a read at `range` reaches the bindings whose
  // construct has ended, [0, p) here, and those of the loops around it.
  // When that is one run and no binding stands at the read's range, the
  // run is found from the loops around the read alone; otherwise nothing.
  std::optional<std::pair<std::uint32_t, std::uint32_t>>
  own_reach_as_run(const EntryShape &shape, cst::TextSpan range, std::uint32_t p) {
    if (!shape.loops_laminar || std::ranges::binary_search(shape.range_keys, range.key())) {
      return std::nullopt;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> &runs = runs_;
    runs.clear();
    if (p > 0) {
      runs.emplace_back(0, p);
    }
    const auto after = static_cast<std::uint32_t>(
        std::upper_bound(shape.loop_starts.begin(), shape.loop_starts.end(), range.start) -
        shape.loop_starts.begin());
    for (std::uint32_t i = after == 0 ? kNoLink : after - 1; i != kNoLink;
         i = shape.loop_holder[i]) {
      if (!shape.loops[i].contains(range)) {
        continue;
      }
      if (shape.loop_runs[i].first == kNoLink) {
        return std::nullopt;
      }
      runs.push_back(shape.loop_runs[i]);
    }
    if (runs.empty()) {
      return std::pair<std::uint32_t, std::uint32_t>{0, 0};
    }
    std::ranges::sort(runs);
    std::pair<std::uint32_t, std::uint32_t> joined = runs.front();
    for (const auto &[lo, hi] : runs) {
      if (lo > joined.second) {
        return std::nullopt;
      }
      joined.second = std::max(joined.second, hi);
    }
    return joined;
  }

  // The positions in entry `e` that a read at `range` reaches, into `out`.
  void reach_in(std::uint32_t e, cst::TextSpan range, bool own, Reach &out) {
    const SemanticModel::IndexEntry &entry = model_.index_entries_[e];
    out.positions.clear();
    out.run = false;
    // An empty read range could equal a binding's and defeat the orders.
    const EntryShape *shape =
        entry.count > kFewBindings && range.start < range.end ? &shape_of(e) : nullptr;
    if (shape != nullptr && shape->holds_ranges && own) {
      // The bindings whose construct has ended are a prefix of `by_end`:
      // none of them is at the read's range, which lies past their ends.
      // Those in a loop around the read come on top.
      const auto p = static_cast<std::uint32_t>(
          std::upper_bound(shape->ends.begin(), shape->ends.end(), range.start) -
          shape->ends.begin());
      const bool prefix_run = p == 0 || shape->prefix_max[p - 1] == p - 1;
      // A read in a long loop reaches every binding of the loop: taken
      // one by one, that costs the loop's length for each of its reads.
      const std::optional<std::pair<std::uint32_t, std::uint32_t>> whole =
          prefix_run && !shape->in_loops.empty() ? own_reach_as_run(*shape, range, p)
                                                 : std::nullopt;
      if (whole) {
        out.run = true;
        out.lo = whole->first;
        out.hi = whole->second;
        return;
      }
      if (prefix_run) {
        out.run = true;
        out.lo = 0;
        out.hi = p;
      } else {
        out.positions.assign(shape->by_end.begin(), shape->by_end.begin() + p);
      }
      for (const std::uint32_t k : shape->in_loops) {
        const Binding &binding = binding_at(entry, k);
        if (binding.made_by.end <= range.start || !reaches(binding, range, own)) {
          continue;
        }
        if (out.run && k == out.hi) {
          ++out.hi;
          continue;
        }
        if (out.run) {
          out.run = false;
          for (std::uint32_t j = out.lo; j < out.hi; ++j) {
            out.positions.push_back(j);
          }
        }
        out.positions.push_back(k);
      }
      if (!out.run) {
        std::ranges::sort(out.positions);
      }
    } else if (shape != nullptr && shape->holds_ranges && shape->laminar) {
      // Every binding is reached but those whose construct holds the read
      // (outside a loop around it) and one at the read's range, which lies
      // in its construct: all of them are on the chain of holders from the
      // last construct that starts at or before the read.
      const auto after = static_cast<std::uint32_t>(
          std::upper_bound(shape->starts.begin(), shape->starts.end(), range.start) -
          shape->starts.begin());
      std::uint32_t excluded_count = 0;
      for (std::uint32_t i = after == 0 ? kNoLink : after - 1; i != kNoLink; i = shape->holder[i]) {
        const std::uint32_t k = shape->by_start[i];
        if (!reaches(binding_at(entry, k), range, own)) {
          out.positions.push_back(k);
          ++excluded_count;
        }
      }
      std::ranges::sort(out.positions);
      // The reached positions are one run when the excluded ones are a
      // prefix and a suffix of the slice.
      std::uint32_t lo = 0;
      while (lo < excluded_count && out.positions[lo] == lo) {
        ++lo;
      }
      std::uint32_t hi = entry.count;
      for (std::uint32_t i = excluded_count; i > lo && out.positions[i - 1] == hi - 1; --i) {
        --hi;
      }
      if (lo + (entry.count - hi) == excluded_count) {
        out.run = true;
        out.lo = lo;
        out.hi = std::max(lo, hi);
        out.positions.clear();
      } else {
        std::vector<std::uint32_t> excluded;
        excluded.swap(out.positions);
        std::size_t next = 0;
        for (std::uint32_t k = 0; k < entry.count; ++k) {
          if (next < excluded.size() && excluded[next] == k) {
            ++next;
          } else {
            out.positions.push_back(k);
          }
        }
      }
    } else {
      for (std::uint32_t k = 0; k < entry.count; ++k) {
        if (reaches(binding_at(entry, k), range, own)) {
          out.positions.push_back(k);
        }
      }
    }
    if (!out.run) {
      // Positions that follow each other are stored as their run.
      const std::size_t n = out.positions.size();
      if (n == 0 || out.positions.back() - out.positions.front() + 1 == n) {
        out.run = true;
        out.lo = n == 0 ? 0 : out.positions.front();
        out.hi = n == 0 ? 0 : out.positions.back() + 1;
        out.positions.clear();
      }
    }
  }

  // The bindings a read reaches: those of the nearest scope on its chain
  // that has any it can see (see `reaches`).
  void resolve_read(NameId name, cst::TextSpan range, ScopeId scope, bool deferred, Reach &out) {
    out.clear();
    for (std::optional<ScopeId> s = scope; s; s = model_.scopes_[*s].parent) {
      const SemanticModel::IndexEntry *entry =
          model_.find_entry(SemanticModel::index_key(*s, name));
      if (entry == nullptr) {
        continue;
      }
      const auto e = static_cast<std::uint32_t>(entry - model_.index_entries_.data());
      reach_in(e, range, *s == scope && !deferred, out);
      if (out.reaches_any()) {
        out.entry = e;
        return;
      }
    }
    out.clear();
  }

  // Counts what `reach` reaches in `used`, a difference array over the
  // positions of the index.
  void mark_used(const Reach &reach, std::vector<std::int64_t> &used) const {
    if (reach.entry == kNoLink) {
      return;
    }
    const std::uint32_t begin = model_.index_entries_[reach.entry].begin;
    if (reach.run) {
      ++used[begin + reach.lo];
      --used[begin + reach.hi];
      return;
    }
    for (const std::uint32_t k : reach.positions) {
      ++used[begin + k];
      --used[begin + k + 1];
    }
  }

  // The slice of `index_ids_` that lists what `reach` reaches: a run of its
  // entry's slice, or a list of its own after the index.
  SemanticModel::Slice store_reach(const Reach &reach) {
    if (reach.entry == kNoLink) {
      return {};
    }
    std::vector<BindingId> &ids = model_.index_ids_;
    const std::uint32_t begin = model_.index_entries_[reach.entry].begin;
    if (reach.run) {
      return {begin + reach.lo, reach.hi - reach.lo};
    }
    const auto at = static_cast<std::uint32_t>(ids.size());
    // No exact reserve here: it would defeat the vector's geometric growth
    // and copy the whole array once per read that stores a list.
    for (const std::uint32_t k : reach.positions) {
      ids.push_back(ids[begin + k]);
    }
    return {at, static_cast<std::uint32_t>(reach.positions.size())};
  }

  // A read's reach as kept for the reads of each binding.
  struct ReadReach {
    std::uint32_t entry = kNoLink;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    bool run = true;
  };

  // The first index in [first, last) where `holds` becomes true, `last`
  // when it never does; it holds from there on.
  template <typename Predicate>
  static std::uint32_t first_where(std::uint32_t first, std::uint32_t last, Predicate holds) {
    while (first < last) {
      const std::uint32_t middle = first + (last - first) / 2;
      if (holds(middle)) {
        last = middle;
      } else {
        first = middle + 1;
      }
    }
    return first;
  }

  // The reads of each binding. Those of one entry are listed once,
  // ascending; when every read of the entry that does not reach all of its
  // bindings reaches a run of its slice and the runs' ends only grow with
  // the read, the reads of each binding are a run of that list (for the
  // k-th binding, the reads whose run starts at or before k and ends after
  // it) with the reads that reach all, listed after the others.
  void link_binding_reads(const std::vector<ReadReach> &reached) {
    SemanticModel &m = model_;
    const std::size_t entries = m.index_entries_.size();
    std::vector<std::uint32_t> list_begin(entries + 1, 0);
    for (const ReadReach &reach : reached) {
      if (reach.entry != kNoLink) {
        ++list_begin[reach.entry + 1];
      }
    }
    for (std::size_t e = 1; e <= entries; ++e) {
      list_begin[e] += list_begin[e - 1];
    }
    m.binding_read_ids_.assign(list_begin[entries], 0);
    {
      std::vector<std::uint32_t> fill(list_begin.begin(), list_begin.end() - 1);
      for (std::size_t r = 0; r < reached.size(); ++r) {
        if (reached[r].entry != kNoLink) {
          m.binding_read_ids_[fill[reached[r].entry]++] = static_cast<ReadId>(r);
        }
      }
    }
    m.binding_read_slices_.assign(m.bindings_.size(), {});
    m.binding_all_read_slices_.assign(m.bindings_.size(), {});
    std::vector<std::uint32_t> index_position(m.bindings_.size(), 0);
    for (std::uint32_t g = 0; g < m.bindings_.size(); ++g) {
      index_position[m.index_ids_[g]] = g;
    }
    std::vector<std::uint32_t> counts;
    for (std::uint32_t e = 0; e < entries; ++e) {
      const SemanticModel::IndexEntry &entry = m.index_entries_[e];
      const std::uint32_t first = list_begin[e];
      const std::uint32_t last = list_begin[e + 1];
      if (first == last) {
        continue;
      }
      // The reads that reach every binding are listed apart; the others
      // must be runs whose ends only grow.
      const auto reaches_all = [&](const ReadReach &reach) {
        return reach.run && reach.lo == 0 && reach.hi == entry.count;
      };
      bool runs = true;
      const ReadReach *previous = nullptr;
      for (std::uint32_t i = first; i < last && runs; ++i) {
        const ReadReach &reach = reached[m.binding_read_ids_[i]];
        if (reaches_all(reach)) {
          continue;
        }
        runs = reach.run &&
               (previous == nullptr || (previous->lo <= reach.lo && previous->hi <= reach.hi));
        previous = &reach;
      }
      const auto list_at = [&](std::uint32_t i) -> const ReadReach & {
        return reached[m.binding_read_ids_[i]];
      };
      if (runs) {
        const auto list = m.binding_read_ids_.begin();
        const auto split = static_cast<std::uint32_t>(
            std::stable_partition(list + first, list + last,
                                  [&](ReadId r) { return !reaches_all(reached[r]); }) -
            list);
        for (std::uint32_t k = 0; k < entry.count; ++k) {
          // The first read whose run ends after k, and the first past those
          // whose run starts at or before k.
          const std::uint32_t from =
              first_where(first, split, [&](std::uint32_t i) { return list_at(i).hi > k; });
          const std::uint32_t to =
              first_where(first, split, [&](std::uint32_t i) { return list_at(i).lo > k; });
          const BindingId id = m.index_ids_[entry.begin + k];
          m.binding_read_slices_[id] = {from, to > from ? to - from : 0};
          m.binding_all_read_slices_[id] = {split, last - split};
        }
        continue;
      }
      // Any other entry lists the reads of each binding on its own.
      const auto each_position = [&](ReadId r, auto &&visit) {
        const ReadReach &reach = reached[r];
        if (reach.run) {
          for (std::uint32_t k = reach.lo; k < reach.hi; ++k) {
            visit(k);
          }
          return;
        }
        for (const BindingId id : m.read_bindings(r)) {
          visit(index_position[id] - entry.begin);
        }
      };
      counts.assign(entry.count + 1, 0);
      for (std::uint32_t i = first; i < last; ++i) {
        each_position(m.binding_read_ids_[i], [&](std::uint32_t k) { ++counts[k + 1]; });
      }
      for (std::uint32_t k = 1; k <= entry.count; ++k) {
        counts[k] += counts[k - 1];
      }
      const auto base = static_cast<std::uint32_t>(m.binding_read_ids_.size());
      m.binding_read_ids_.resize(base + counts[entry.count]);
      for (std::uint32_t k = 0; k < entry.count; ++k) {
        m.binding_read_slices_[m.index_ids_[entry.begin + k]] = {base + counts[k],
                                                                 counts[k + 1] - counts[k]};
      }
      for (std::uint32_t i = first; i < last; ++i) {
        const ReadId r = m.binding_read_ids_[i];
        each_position(r, [&](std::uint32_t k) { m.binding_read_ids_[base + counts[k]++] = r; });
      }
    }
  }

  SemanticModel &model_;
  std::span<const std::uint32_t> read_links_;
  std::vector<EntryShape> shapes_;
  std::vector<std::uint32_t> shape_index_; // by index entry, into `shapes_`; kNoLink when none
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_; // scratch of `own_reach_as_run`
};

void resolve_reads(SemanticModel &model, std::span<const std::uint32_t> read_links) {
  ReadResolver(model, read_links).run();
}

} // namespace orvex::semantic
