#include "src/incremental/engine/engine.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "orvex-base/batch.hpp"
#include "orvex-base/error.hpp"

namespace orvex::incremental {

namespace {

/// Ingredient names of the process: input fields name their fixed ids,
/// queries take the next free id from `kFirstQueryIngredient` on.
struct Registry {
  std::mutex mutex;
  std::array<std::string, kMaxIngredients> names;
  std::map<std::string, IngredientId, std::less<>> queries;
  IngredientId next = kFirstQueryIngredient;
};

Registry &registry() {
  static Registry instance;
  return instance;
}

} // namespace

IngredientId register_query(std::string_view name) {
  auto &reg = registry();
  const std::lock_guard lock(reg.mutex);
  if (const auto found = reg.queries.find(name); found != reg.queries.end()) {
    return found->second;
  }
  if (reg.next >= kMaxIngredients) {
    throw InvariantError("too many incremental queries registered");
  }
  const IngredientId id = reg.next++;
  reg.names[id] = std::string(name);
  reg.queries.emplace(std::string(name), id);
  return id;
}

void name_input_field(IngredientId id, std::string_view name) {
  auto &reg = registry();
  const std::lock_guard lock(reg.mutex);
  reg.names[id] = std::string(name);
}

std::string ingredient_name(IngredientId id) {
  auto &reg = registry();
  const std::lock_guard lock(reg.mutex);
  return id < kMaxIngredients ? reg.names[id] : std::string();
}

std::ostream &operator<<(std::ostream &out, const QueryRun &run) {
  return out << ingredient_name(run.query) << '(' << run.key << ')';
}

EngineStorage::~EngineStorage() {
  {
    const std::lock_guard lock(reclaim_mutex_);
    reclaim_stop_ = true;
  }
  reclaim_ready_.notify_one();
  // No retired value holds the storage, so this never runs on the
  // reclaiming thread itself.
  if (reclaimer_.joinable()) {
    reclaimer_.join();
  }
  reclaim_batch_.clear();
  garbage_.clear();
  // The tables are freed side by side on the pool: the trees, models and
  // flows of a large package take long to free, and a run that drops its
  // database would wait for them one table after the other. Each table is
  // taken from its slot by the task that frees it, so should the pool fail,
  // the rest are freed here.
  try {
    batch::run_indexed(tables_.size(), [this](std::size_t id) {
      delete tables_[id].exchange(nullptr, std::memory_order_relaxed);
    });
  } catch (...) {
  }
  for (auto &table : tables_) {
    delete table.exchange(nullptr, std::memory_order_relaxed);
  }
}

Ingredient *EngineStorage::install(IngredientId id, std::unique_ptr<Ingredient> made) {
  Ingredient *expected = nullptr;
  if (tables_[id].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
    return made.release();
  }
  return expected;
}

void EngineStorage::retire(std::unique_ptr<Retired> retired) {
  const std::lock_guard lock(garbage_mutex_);
  garbage_.push_back(std::move(retired));
}

void EngineStorage::collect_garbage() {
  std::vector<std::unique_ptr<Retired>> dropped;
  {
    const std::lock_guard lock(garbage_mutex_);
    dropped.swap(garbage_);
  }
  if (dropped.empty()) {
    return;
  }
  {
    const std::lock_guard lock(reclaim_mutex_);
    if (reclaim_busy_ || reclaim_stop_) {
      // `dropped` is freed here, on leaving.
      return;
    }
    if (!reclaimer_.joinable()) {
      try {
        reclaimer_ = std::thread([this] { reclaim_loop(); });
      } catch (const std::system_error &) {
        // No thread to be had: this batch and the later ones are freed
        // by their callers.
        reclaim_stop_ = true;
        return;
      }
    }
    reclaim_batch_ = std::move(dropped);
    reclaim_busy_ = true;
  }
  reclaim_ready_.notify_one();
}

void EngineStorage::reclaim_loop() {
  std::unique_lock lock(reclaim_mutex_);
  while (true) {
    reclaim_ready_.wait(lock, [&] { return reclaim_busy_ || reclaim_stop_; });
    if (!reclaim_busy_) {
      return;
    }
    std::vector<std::unique_ptr<Retired>> batch = std::move(reclaim_batch_);
    reclaim_batch_.clear();
    lock.unlock();
    batch.clear();
    lock.lock();
    reclaim_busy_ = false;
  }
}

void EngineStorage::exclusive_access() {
  pending_write_.store(true, std::memory_order_relaxed);
  struct LowerSignal {
    std::atomic<bool> &flag;
    ~LowerSignal() { flag.store(false, std::memory_order_relaxed); }
  } lower{pending_write_};
  {
    std::unique_lock lock(handles_mutex_);
#ifdef ORVEX_VERIFY_TREES
    const auto self = std::this_thread::get_id();
    for (const EngineLocal *snapshot : snapshots_) {
      if (snapshot->last_reader() == self) {
        throw InvariantError("exclusive access to the database was requested by a thread that "
                             "holds one of its snapshots: the write would wait forever");
      }
    }
#endif
    handles_changed_.wait(lock, [&] { return snapshots_.empty(); });
  }
  collect_garbage();
}

Revision EngineStorage::begin_write(Durability level) {
  exclusive_access();
  if (revision_.load(std::memory_order_acquire) == std::numeric_limits<Revision>::max()) {
    // Nothing is written: the revisions a memo compares would wrap around.
    throw std::overflow_error("the database has used up its revisions");
  }
  const Revision next = revision_.fetch_add(1, std::memory_order_acq_rel) + 1;
  // A write at one level is a write at every less durable level too.
  for (std::size_t below = 0; below <= static_cast<std::size_t>(level); ++below) {
    last_write_[below].store(next, std::memory_order_release);
  }
  return next;
}

void EngineStorage::add_handle(const EngineLocal *local) {
  const std::lock_guard lock(handles_mutex_);
  snapshots_.push_back(local);
}

void EngineStorage::remove_handle(const EngineLocal *local) {
  {
    const std::lock_guard lock(handles_mutex_);
    const auto found = std::find(snapshots_.begin(), snapshots_.end(), local);
    if (found != snapshots_.end()) {
      *found = snapshots_.back();
      snapshots_.pop_back();
    }
  }
  handles_changed_.notify_all();
}

void EngineStorage::append_query_run(QueryRun run) {
  const std::lock_guard lock(log_mutex_);
  query_log_.push_back(run);
}

std::vector<QueryRun> EngineStorage::take_query_log() {
  const std::lock_guard lock(log_mutex_);
  return std::exchange(query_log_, {});
}

EngineLocal::EngineLocal(std::shared_ptr<EngineStorage> storage, bool snapshot)
    : storage_(std::move(storage)), snapshot_(snapshot),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
  if (snapshot_) {
    storage_->add_handle(this);
  }
}

EngineLocal::~EngineLocal() {
  if (snapshot_) {
    storage_->remove_handle(this);
  }
}

void EngineLocal::check_not_running(IngredientId ingredient, std::uint32_t key) const {
  for (std::size_t i = 0; i < depth_; ++i) {
    if (frames_[i].ingredient == ingredient && frames_[i].key == key) {
      throw InvariantError("the query " + ingredient_name(ingredient) + " depends on itself");
    }
  }
}

EngineLocal::Frame::Frame(EngineLocal &local, IngredientId ingredient, std::uint32_t key)
    : local_(&local) {
  if (local.frames_.size() == local.depth_) {
    local.frames_.emplace_back();
  }
  auto &frame = local.frames_[local.depth_];
  frame.ingredient = ingredient;
  frame.key = key;
  frame.untracked = false;
  frame.deps.clear();
  ++local.depth_;
}

EngineLocal::Frame::~Frame() {
  if (!popped_) {
    --local_->depth_;
  }
  // A body that read many values (a project-wide query reads every file)
  // leaves a buffer as long as its reads, 8 bytes each; the memo holds its
  // own copy by now, so the buffer goes rather than stay for the life of
  // the handle. Small ones stay for the next run.
  constexpr std::size_t kKeptReads = 4096;
  std::vector<Dependency> &deps = local_->frames_[local_->depth_].deps;
  if (deps.capacity() > kKeptReads) {
    std::vector<Dependency>().swap(deps);
  }
}

std::span<const Dependency> EngineLocal::Frame::finish(bool &untracked) {
  auto &frame = local_->frames_[local_->depth_ - 1];
  untracked = frame.untracked;
  // The memo copies the reads before the frame goes.
  --local_->depth_;
  popped_ = true;
  return frame.deps;
}

} // namespace orvex::incremental
