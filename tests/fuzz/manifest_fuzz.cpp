// The update manifest parser and the version rules it relies on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/download_progress.h"
#include "updater/manifest.h"
#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace verdane::updater;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const Version running = parse_version("1.0.98").value();
  const auto offer = read_update_offer(body, running, "linux-x86_64", "deb");
  if (offer.ok() && offer.value()) {
    const auto offered = parse_version(offer.value()->version);
    if (!offered.ok() || !(offered.value() > running)) __builtin_trap();  // only newer builds are offered
    if (offer.value()->url.empty() || offer.value()->signature.empty()) __builtin_trap();
  }
  // The same bytes as a version text and as a Content-Length header.
  if (const auto version = parse_version(body); version.ok()) {
    if (!(version.value() == version.value())) __builtin_trap();
  }
  (void)parse_content_length(body);
  return 0;
}
