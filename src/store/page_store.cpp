/*
 * Finds store entries by key and maps a request path to a stored key and a content type. find does
 * a binary search over the sorted entries. resolve_request percent-decodes the path, trims it and
 * tries a fixed list of keys. content_type_for first looks at the file extension and, when that
 * does not match, checks the leading bytes that the caller has decoded.
 */
#include "store/page_store.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace verdane::store {

const StoreEntry* PageStore::find(std::string_view key) const {
  // lower_bound is only correct when entries_ is sorted byte-wise by key, as the constructor
  // requires.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const StoreEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps tolower from receiving negative values for bytes at or above
  // 0x80.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool starts_with_bytes(std::span<const unsigned char> head, std::initializer_list<unsigned char> prefix,
                       std::size_t offset = 0) {
  // A head too short for the prefix at `offset` never matches.
  if (head.size() < offset + prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), head.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool looks_like_mp3(std::span<const unsigned char> head) {
  if (starts_with_bytes(head, {'I', 'D', '3'})) return true;
  // MPEG audio frame sync: eleven set bits.
  return head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the '%'. "%41" gives "A", while "%4" at the end and
    // "%zz" are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> resolve_request(std::string_view url_path, const PageStore& store) {
  std::string path = percent_decode(url_path);
  // Only one slash is trimmed at each end, and "/" or "" becomes "index.html".
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // For example, "/docs/" becomes "docs", which gives "/docs", "/docs.html", "/docs/index.html"
  // and "/index.html".
  const std::array<std::string, 4> candidates = {
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  for (const auto& key : candidates) {
    // Lookups are exact key matches, so a decoded path that names no stored key falls through to
    // the splash page.
    if (store.find(key) != nullptr) return key;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view key, std::span<const unsigned char> head) {
  const auto slash = key.rfind('/');
  // The extension is taken from the last path segment only, so a dot in a folder name is ignored.
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
        {"html", "text/html"},        {"js", "text/javascript"}, {"css", "text/css"},
        {"json", "application/json"}, {"svg", "image/svg+xml"},  {"ico", "image/vnd.microsoft.icon"},
        {"mp4", "video/mp4"},         {"txt", "text/plain"},
    };
    // Matching ignores case, so "Page.HTML" gives text/html; an unknown extension falls through to
    // sniffing.
    const std::string extension = lower_ascii(name.substr(dot + 1));
    for (const auto& [ext, type] : kByExtension) {
      if (extension == ext) return type;
    }
  }
  if (starts_with_bytes(head, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
  if (starts_with_bytes(head, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
  // A WAV file needs "WAVE" at offset 8, that is 12 bytes, which is kSniffLength.
  if (starts_with_bytes(head, {'R', 'I', 'F', 'F'}) && starts_with_bytes(head, {'W', 'A', 'V', 'E'}, 8)) {
    return "audio/wav";
  }
  if (looks_like_mp3(head)) return "audio/mpeg";
  return "application/octet-stream";
}

}  // namespace verdane::store
