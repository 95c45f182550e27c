/*
 * Makes random version 4 UUID strings: random_uuid_v4 fills 16 bytes from getrandom, then
 * format_uuid_v4 sets the version and variant bits and writes the bytes as hex.
 */
#include "presence/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace verdane::presence {

std::string format_uuid_v4(UuidBytes bytes) {
  // The high nibble becomes 4 and the low one is kept, so 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives groups of 8-4-4-4-12 hex digits and 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

Result<std::string> random_uuid_v4() {
  UuidBytes bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop resumes at
    // `filled` and retries on EINTR.
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("source aléatoire indisponible : ") + std::strerror(errno)};
    }
    filled += static_cast<std::size_t>(n);
  }
  return format_uuid_v4(bytes);
}

}  // namespace verdane::presence
