// The text of the lines pages write on standard error. Pure logic.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace verdane::diagnostics {

inline constexpr std::size_t kMaxLevelBytes = 64;
inline constexpr std::size_t kMaxMessageBytes = 8192;

// "[page:" + level + "] " + message + "\n", always one line: line breaks and
// other control characters are written as escapes (\n, \r, \xHH), and the
// level and message are cut (at a character boundary) to their bounds, with
// "…" marking the cut.
std::string page_line(std::string_view level, std::string_view message);

// Whether `bytes` start with the PNG signature.
bool is_png(std::span<const unsigned char> bytes);

}  // namespace verdane::diagnostics
