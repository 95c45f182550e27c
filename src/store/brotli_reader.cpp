/*
 * Decodes a Brotli blob held in memory, one output buffer at a time. Each read asks the decoder to
 * fill as much of `out` as it can and reports how many bytes it wrote. decode_head uses a private
 * reader to get the leading bytes of a blob.
 */
#include "store/brotli_reader.h"

#include <string>

namespace verdane::store {

BrotliReader::BrotliReader(std::span<const unsigned char> compressed)
    : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)),
      next_in_(compressed.data()),
      avail_in_(compressed.size()) {}

Result<std::size_t> BrotliReader::read(std::span<unsigned char> out) {
  // A failed BrotliDecoderCreateInstance leaves state_ null, and every read then fails.
  if (!state_) return Error{"décodeur Brotli indisponible"};
  // After SUCCESS, later calls return 0 without touching the decoder.
  if (finished_ || out.empty()) return std::size_t{0};
  unsigned char* next_out = out.data();
  std::size_t avail_out = out.size();
  // The whole input is in memory, so the decoder either finishes, fails or
  // stops because `out` is full.
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(state_.get(), &avail_in_, &next_in_, &avail_out, &next_out, nullptr);
  if (result == BROTLI_DECODER_RESULT_ERROR) {
    return Error{std::string("données Brotli invalides : ") +
                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_.get()))};
  }
  // The decoder already holds the whole input, so a request for more input means the data ends
  // early.
  if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Error{"données Brotli tronquées"};
  if (result == BROTLI_DECODER_RESULT_SUCCESS) finished_ = true;
  // With NEEDS_MORE_OUTPUT this is out.size(), a full buffer; with SUCCESS it may be less.
  return out.size() - avail_out;
}

std::vector<unsigned char> decode_head(std::span<const unsigned char> compressed, std::size_t count) {
  std::vector<unsigned char> head(count);
  BrotliReader reader(compressed);
  std::size_t filled = 0;
  while (filled < count) {
    auto got = reader.read(std::span(head).subspan(filled));
    // A decode error ends the loop just as the end of the content does, and the bytes decoded so
    // far are kept.
    if (!got.ok() || got.value() == 0) break;
    filled += got.value();
  }
  // For example, a 5-byte content with count 12 returns 5 bytes.
  head.resize(filled);
  return head;
}

}  // namespace verdane::store
