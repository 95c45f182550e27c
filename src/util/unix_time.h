// The wall clock in whole seconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace verdane {

// Seconds since 1970 (0 when the clock reads earlier).
inline std::int64_t unix_time_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace verdane
