/*
 * Decodes the base64 payload of a PNG data URL into bytes with a 16-bit shift register, skipping
 * whitespace and padding characters.
 */
#include "diagnostics/snapshot.h"

namespace verdane::diagnostics {
namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool skipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '='; }

}  // namespace

Result<std::vector<unsigned char>> decode_png_data_url(std::string_view data_url) {
  if (!data_url.starts_with(kPrefix)) return Error{"format de capture inattendu"};
  std::vector<unsigned char> bytes;
  // An upper bound: four characters carry three bytes, and skipped characters only lower the real
  // count.
  bytes.reserve((data_url.size() - kPrefix.size()) * 3 / 4);
  unsigned bits = 0;
  int count = 0;
  for (const char c : data_url.substr(kPrefix.size())) {
    if (skipped(c)) continue;
    const int value = sextet(c);
    if (value < 0) return Error{"base64 invalide"};
    // The mask keeps 16 bits, enough for up to 14 pending bits. For "QUJD": Q and U give 12 bits,
    // 0x41 goes out and 4 bits remain; J then gives 0x42, and D gives 0x43.
    bits = ((bits << 6U) | static_cast<unsigned>(value)) & 0xFFFFU;
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<unsigned char>((bits >> static_cast<unsigned>(count)) & 0xFFU));
    }
  }
  // Six leftover bits cannot end valid base64 (a lone final character).
  if (count == 6) return Error{"base64 invalide"};
  return bytes;
}

}  // namespace verdane::diagnostics
