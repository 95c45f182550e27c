// A value behind a mutex that remembers when a holder failed.
#pragma once

#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "util/result.h"

namespace verdane {

// When the function run under the lock throws, the lock is marked broken and
// every later access reports an error instead of touching a value that may
// be half-written.
template <typename T>
class Guarded {
 public:
  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs fn(T&) under the lock. Returns its result, or an error when the lock
  // is broken. An exception from fn breaks the lock and propagates.
  template <typename F>
  auto with(F&& fn)
      -> Result<std::conditional_t<std::is_void_v<std::invoke_result_t<F, T&>>, Unit, std::invoke_result_t<F, T&>>> {
    std::lock_guard lock(mutex_);
    if (broken_) return Error{"verrou inutilisable"};
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
        fn(value_);
        return Unit{};
      } else {
        return fn(value_);
      }
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

}  // namespace verdane
