// Tells a version-4 UUID in hyphenated lower-case form (std::regex trips a
// false -Wmaybe-uninitialized of GCC 12 under the sanitizers).
#pragma once

#include <string_view>

namespace verdane::testing {

inline bool is_uuid_v4_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

}  // namespace verdane::testing
