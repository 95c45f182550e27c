// minisign public key, signature and trusted comment parsers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace verdane::updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_public_key(text);
  if (const auto signature = parse_signature(text); signature.ok()) {
    (void)signed_version(signature.value().trusted_comment);
    (void)check_signed_release(signature.value().trusted_comment, "1.0.99", "linux-x86_64", "deb");
  }
  // The raw bytes as a trusted comment.
  (void)signed_version(text);
  (void)check_signed_release(text, "1.0.99", "linux-x86_64", "deb");
  return 0;
}
