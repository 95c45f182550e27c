// The small part of HTTP/1.1 the media server speaks. Pure logic.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace verdane::media {

inline constexpr std::size_t kMaxRequestHead = std::size_t{16} * 1024;

struct Request {
  std::string method;
  std::string target;  // as sent, still percent-encoded
  std::string version;
  std::map<std::string, std::string> headers;  // names lower-cased

  std::optional<std::string> header(const std::string& name) const;
  bool keep_alive() const;
};

// Parses the request line and headers (the text before the blank line).
Result<Request> parse_request(std::string_view head);

struct ByteRange {
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  std::size_t first = 0;  // inclusive
  std::size_t last = 0;   // inclusive
};

// Reads a Range header against a body of `total` bytes. Only single
// "bytes=" ranges are honoured; anything else means the whole body.
ByteRange parse_range(const std::optional<std::string>& header, std::size_t total);

}  // namespace verdane::media
