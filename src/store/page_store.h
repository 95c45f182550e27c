// Looking up store keys and resolving request paths. Pure logic: no GLib.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/store_table.h"

namespace verdane::store {

class PageStore {
 public:
  // `entries` must be sorted byte-wise by key and outlive the store.
  explicit PageStore(std::span<const StoreEntry> entries) : entries_(entries) {}

  const StoreEntry* find(std::string_view key) const;
  std::span<const StoreEntry> entries() const { return entries_; }

 private:
  std::span<const StoreEntry> entries_;
};

// Decodes %XX escapes into bytes; a malformed escape is kept as written.
std::string percent_decode(std::string_view text);

// The store key that answers a request for `url_path` (the URL's path, still
// percent-encoded): the path itself, then path + ".html", then
// path + "/index.html", then the splash page "/index.html". Empty when not
// even the splash page is stored.
std::optional<std::string> resolve_request(std::string_view url_path, const PageStore& store);

// Content type from the key's extension for text and well-known formats,
// else from the first bytes of the content, else application/octet-stream.
std::string_view content_type_for(std::string_view key, std::span<const unsigned char> head);

// How many leading bytes content_type_for() looks at.
inline constexpr std::size_t kSniffLength = 12;

}  // namespace verdane::store
