#pragma once
// Carrying a failure out of an OpenMP region: no exception may cross the
// region's boundary, so a loop body records the first one here, the remaining
// iterations skip their work, and the caller rethrows after the region.

#include <atomic>
#include <exception>
#include <mutex>

namespace quorvin {

class parallel_failure {
 public:
  // Runs f(); keeps the first exception it throws.
  template <class F>
  void run(F&& f) noexcept {
    if (failed_.load(std::memory_order_relaxed)) return;
    try {
      f();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!first_) first_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
  }
  bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }
  // Rethrows the first failure, if any (call after the region).
  void rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr first_;
};

}  // namespace quorvin
