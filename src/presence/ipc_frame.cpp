/*
 * Converts between Discord RPC frames and bytes. encode_frame writes the two little-endian u32
 * fields and then the JSON, and the decoders read them back, refusing any frame larger than
 * kMaxFrameSize.
 */
#include "presence/ipc_frame.h"

namespace verdane::presence {

namespace {

// Lowest byte first: 1 becomes 01 00 00 00.
void put_u32_le(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Reads exactly four bytes, starting from the highest, so each shift makes room for the next lower
// one.
std::uint32_t get_u32_le(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

Error too_big(std::size_t frame_size) {
  return Error{"trame trop grande : " + std::to_string(frame_size) + " octets (" + std::to_string(kMaxFrameSize) +
               " au plus)"};
}

}  // namespace

Result<std::string> encode_frame(Opcode opcode, std::string_view json) {
  const std::size_t size = kFrameHeaderSize + json.size();
  if (size > kMaxFrameSize) return too_big(size);
  std::string frame;
  frame.reserve(size);
  put_u32_le(frame, static_cast<std::uint32_t>(opcode));
  put_u32_le(frame, static_cast<std::uint32_t>(json.size()));
  frame.append(json);
  return frame;
}

Result<FrameHeader> decode_frame_header(std::string_view bytes) {
  if (bytes.size() < kFrameHeaderSize) return Error{"en-tête de trame incomplet"};
  const FrameHeader header{get_u32_le(bytes.substr(0, 4)), get_u32_le(bytes.substr(4, 4))};
  // Added in size_t so that a length near the u32 maximum cannot wrap before the comparison.
  const std::size_t size = kFrameHeaderSize + std::size_t{header.length};
  if (size > kMaxFrameSize) return too_big(size);
  return header;
}

Result<std::optional<DecodedFrame>> decode_frame(std::string_view bytes) {
  // Too short is not an error but nothing yet. With a 5-byte length, 12 available bytes give
  // nothing, and 13 give a frame of size 13.
  if (bytes.size() < kFrameHeaderSize) return std::optional<DecodedFrame>{};
  const auto header = decode_frame_header(bytes);
  if (!header) return Error{header.error()};
  const std::size_t size = kFrameHeaderSize + header.value().length;
  if (bytes.size() < size) return std::optional<DecodedFrame>{};
  return std::optional<DecodedFrame>{DecodedFrame{
      .frame = Frame{header.value().opcode, std::string(bytes.substr(kFrameHeaderSize, header.value().length))},
      .size = size,
  }};
}

}  // namespace verdane::presence
