// Incremental Brotli decoding of an in-memory blob. Pure logic: no GLib.
#pragma once

#include <brotli/decode.h>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "util/result.h"

namespace verdane::store {

class BrotliReader {
 public:
  explicit BrotliReader(std::span<const unsigned char> compressed);

  // Fills `out` with the next decompressed bytes. Returns how many were
  // written; 0 only at the end of the content. Truncated or corrupt input is
  // an error.
  Result<std::size_t> read(std::span<unsigned char> out);

 private:
  struct StateDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
  };

  std::unique_ptr<BrotliDecoderState, StateDeleter> state_;
  const unsigned char* next_in_;
  std::size_t avail_in_;
  bool finished_ = false;
};

// The first `count` decompressed bytes (fewer when the content is shorter).
std::vector<unsigned char> decode_head(std::span<const unsigned char> compressed, std::size_t count);

}  // namespace verdane::store
