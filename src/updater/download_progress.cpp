/*
 * Turns a Content-Length header into a byte count and the received bytes into a percentage for the
 * update page.
 */
#include "updater/download_progress.h"

#include <algorithm>
#include <charconv>

namespace verdane::updater {

std::optional<std::uint64_t> parse_content_length(std::optional<std::string_view> header) {
  if (!header || header->empty()) return std::nullopt;
  // This rejects signs, spaces and other characters that from_chars would accept or stop at.
  if (!std::all_of(header->begin(), header->end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), length);
  // Overflow past 64 bits makes from_chars report an error, and a length of 0 is refused so that
  // the percentage never divides by zero.
  if (error != std::errc() || end != header->data() + header->size() || length == 0) return std::nullopt;
  return length;
}

std::optional<double> download_percent(std::uint64_t received, std::optional<std::uint64_t> length) {
  if (!length || *length == 0) return std::nullopt;
  // For example, 512 of 1024 bytes gives 50. Bytes received beyond the announced length stay
  // capped at 100.
  return std::min(static_cast<double>(received) * 100.0 / static_cast<double>(*length), 100.0);
}

}  // namespace verdane::updater
