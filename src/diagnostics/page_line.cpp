#include "diagnostics/page_line.h"

#include <algorithm>
#include <array>

namespace verdane::diagnostics {
namespace {

// Escapes control characters and cuts the result to `max_bytes`, never in
// the middle of a UTF-8 sequence or an escape.
std::string one_line(std::string_view text, std::size_t max_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(std::min(text.size(), max_bytes) + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string piece;
    if (c == '\n') {
      piece = "\\n";
    } else if (c == '\r') {
      piece = "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      piece = {'\\', 'x', kHex[c >> 4U], kHex[c & 0xfU]};
    } else {
      // A whole UTF-8 sequence at once (its continuation bytes follow).
      std::size_t end = i + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U && end - i < 4) ++end;
      piece = std::string(text.substr(i, end - i));
      i = end - 1;
    }
    if (out.size() + piece.size() > max_bytes) {
      out += "…";
      break;
    }
    out += piece;
  }
  return out;
}

}  // namespace

std::string page_line(std::string_view level, std::string_view message) {
  return "[page:" + one_line(level, kMaxLevelBytes) + "] " + one_line(message, kMaxMessageBytes) + "\n";
}

bool is_png(std::span<const unsigned char> bytes) {
  static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

}  // namespace verdane::diagnostics
