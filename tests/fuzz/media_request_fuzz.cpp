// The media server's request head and Range parsers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace verdane::media;
  if (size < 2) return 0;
  // First byte picks a body size for the Range check, the rest is the head.
  const std::size_t total = static_cast<std::size_t>(data[0]) * 977;
  const std::string_view head(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto request = parse_request(head);
  if (request.ok()) (void)request.value().keep_alive();
  const auto check = [total](const ByteRange& range) {
    if (range.kind == ByteRange::Kind::Part && (range.first > range.last || range.last >= total)) __builtin_trap();
  };
  check(parse_range(std::string(head), total));
  if (request.ok()) check(parse_range(request.value().header("range"), total));
  return 0;
}
