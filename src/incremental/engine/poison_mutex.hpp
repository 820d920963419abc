// A mutex that remembers when a holder left it through an exception: what
// it guards may then be half updated, and every later lock refuses it.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "orvex-base/error.hpp"

namespace orvex::incremental {

class PoisonMutex {
public:
  /// `message` is the text of the `InvariantError` that a lock of a
  /// damaged mutex throws.
  explicit PoisonMutex(std::string message) : message_(std::move(message)) {}

  class Guard {
  public:
    explicit Guard(PoisonMutex &mutex) : mutex_(mutex), exceptions_(std::uncaught_exceptions()) {
      mutex_.mutex_.lock();
      if (mutex_.poisoned_) {
        mutex_.mutex_.unlock();
        throw InvariantError(mutex_.message_);
      }
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) {
        mutex_.poisoned_ = true;
      }
      mutex_.mutex_.unlock();
    }

  private:
    PoisonMutex &mutex_;
    int exceptions_;
  };

private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::string message_;
};

} // namespace orvex::incremental
