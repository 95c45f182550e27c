// Frames of Discord's local RPC socket: a little-endian u32 operation code, a
// little-endian u32 payload length, then that many bytes of UTF-8 JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace verdane::presence {

enum class Opcode : std::uint32_t {
  kHandshake = 0,
  kFrame = 1,
  kClose = 2,
  kPing = 3,
  kPong = 4,
};

inline constexpr std::size_t kFrameHeaderSize = 8;
// Whole frame, header included; Discord's own clients use the same bound.
inline constexpr std::size_t kMaxFrameSize = std::size_t{64} * 1024;

struct FrameHeader {
  std::uint32_t opcode = 0;
  std::uint32_t length = 0;  // of the JSON that follows

  bool operator==(const FrameHeader&) const = default;
};

struct Frame {
  std::uint32_t opcode = 0;
  std::string json;

  bool operator==(const Frame&) const = default;
};

// Refuses a frame that would exceed kMaxFrameSize.
Result<std::string> encode_frame(Opcode opcode, std::string_view json);

// Reads the header at the start of `bytes` (at least kFrameHeaderSize long);
// refuses a length that would make the frame exceed kMaxFrameSize.
Result<FrameHeader> decode_frame_header(std::string_view bytes);

// One frame from the front of `bytes`, with the number of bytes it used;
// nothing while the frame is incomplete.
struct DecodedFrame {
  Frame frame;
  std::size_t size = 0;
};
Result<std::optional<DecodedFrame>> decode_frame(std::string_view bytes);

}  // namespace verdane::presence
