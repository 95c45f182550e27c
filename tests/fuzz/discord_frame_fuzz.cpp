// The Discord RPC frame reader, fed the bytes a socket peer could send.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "presence/ipc_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace verdane::presence;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= kFrameHeaderSize) (void)decode_frame_header(bytes);
  // Frames one after another, as a reply stream.
  while (!bytes.empty()) {
    const auto decoded = decode_frame(bytes);
    if (!decoded.ok() || !decoded.value()) break;
    const auto used = decoded.value()->size;
    if (used == 0 || used > bytes.size() || used > kMaxFrameSize) __builtin_trap();
    bytes.remove_prefix(used);
  }
  return 0;
}
