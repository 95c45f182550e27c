// Raw Brotli decoding of a store entry in-process: the ceiling the scheme
// handler is compared with. Prints MB/s and the time to the first 64 KiB.
//   bench_store_decode [key] [rounds]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "store/brotli_reader.h"
#include "store/page_store.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const std::string key = argc > 1 ? argv[1] : "/public/Son/musics/Musique.wav";
  // Twenty rounds unless a second argument is given; each round decodes the whole entry from its
  // start.
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 20;
  const verdane::store::PageStore store(verdane::store::store_entries());
  const auto* entry = store.find(key);
  if (entry == nullptr) {
    std::fprintf(stderr, "no such key: %s\n", key.c_str());
    return 1;
  }
  std::vector<unsigned char> buffer(64 * 1024);
  // Both start far above any real time so the first round's measurement replaces them; with zero
  // rounds they are printed unchanged.
  double best_ms = 1e9;
  double first_chunk_ms = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    // Building the reader sits inside the timed span, so its setup cost counts toward both the
    // first-chunk time and the full time.
    verdane::store::BrotliReader reader({entry->data, entry->size});
    bool first = true;
    std::size_t total = 0;
    for (;;) {
      auto got = reader.read(buffer);
      // A read error or a zero-byte read ends the round; the byte count is then checked against
      // the entry's decoded length.
      if (!got.ok() || got.value() == 0) break;
      if (first) {
        first_chunk_ms =
            std::min(first_chunk_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        first = false;
      }
      total += got.value();
    }
    best_ms = std::min(best_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // entry->size is the compressed input and entry->length the expected decoded size; any
    // mismatch exits with status 2 before anything is printed.
    if (total != entry->length) return 2;
  }
  std::printf("{\"key\":\"%s\",\"bytes\":%zu,\"best_ms\":%.2f,\"mb_per_s\":%.1f,\"first_chunk_ms\":%.3f}\n",
              key.c_str(), entry->length, best_ms, entry->length / 1e6 / (best_ms / 1e3), first_chunk_ms);
  return 0;
}
