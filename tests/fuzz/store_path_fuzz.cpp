// Store path resolution and URL decoding, fed request paths.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/page_store.h"

namespace {

// A few keys shaped like the real store's (sorted byte-wise).
constexpr unsigned char kBlob[] = {0};
const std::array<verdane::store::StoreEntry, 5> kEntries = {{
    {"/index.html", kBlob, sizeof kBlob, 1},
    {"/public/index.html", kBlob, sizeof kBlob, 1},
    {"/public/item/entites/four alum\xc3\xa9.png", kBlob, sizeof kBlob, 1},
    {"/public/login.html", kBlob, sizeof kBlob, 1},
    {"/public/vendor/three.min.js", kBlob, sizeof kBlob, 1},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const verdane::store::PageStore store(kEntries);
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto decoded = verdane::store::percent_decode(path);
  if (decoded.size() > path.size()) __builtin_trap();  // decoding never grows the text
  const auto key = verdane::store::resolve_request(path, store);
  if (!key || store.find(*key) == nullptr) __builtin_trap();  // the splash page always answers
  (void)verdane::store::content_type_for(
      *key, {data, size < verdane::store::kSniffLength ? size : verdane::store::kSniffLength});
  return 0;
}
