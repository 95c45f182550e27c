/*
 * Parses an HTTP/1.x request head into method, target, version and lower-cased headers, and reads
 * a Range header against a body length. parse_request checks the request line strictly and stops
 * at the first malformed header line. parse_range never fails: it falls back to the whole body for
 * any form it does not honour. keep_alive applies the different defaults of HTTP/1.0 and 1.1.
 */
#include "media/http_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace verdane::media {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<std::size_t> parse_size(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> Request::header(const std::string& name) const {
  const auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

bool Request::keep_alive() const {
  const auto connection = header("connection");
  const std::string value = connection ? lower(*connection) : "";
  // HTTP/1.0 closes unless keep-alive is asked for, while 1.1 stays open unless close appears. The
  // test is a substring search, so "Keep-Alive, Upgrade" also counts.
  if (version == "HTTP/1.0") return value.find("keep-alive") != std::string::npos;
  return value.find("close") == std::string::npos;
}

Result<Request> parse_request(std::string_view head) {
  if (head.size() > kMaxRequestHead) return Error{"en-tête trop long"};
  Request request;
  std::size_t line_end = head.find('\n');
  std::string_view line = trim(head.substr(0, line_end));
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  // A line with no space, or with only one space (no version), fails; extra spaces inside the
  // target stay between the first and last space.
  if (first_space == std::string_view::npos || last_space == first_space) return Error{"ligne de requête invalide"};
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(trim(line.substr(first_space + 1, last_space - first_space - 1)));
  request.version = std::string(line.substr(last_space + 1));
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") return Error{"version HTTP non prise en charge"};
  if (request.target.empty() || request.target.front() != '/') return Error{"cible de requête invalide"};

  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 1;
    line_end = head.find('\n', start);
    line = trim(head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start));
    // Blank lines, including the one that ends the head, are skipped rather than ending the loop.
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Error{"en-tête invalide"};
    // A repeated header keeps only its last value.
    request.headers[lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
  }
  return request;
}

ByteRange parse_range(const std::optional<std::string>& header, std::size_t total) {
  // With total 0, first and last are both 0; the caller then sends no body.
  ByteRange whole{ByteRange::Kind::Whole, 0, total == 0 ? 0 : total - 1};
  if (!header) return whole;
  std::string_view ranges = trim(*header);
  if (!ranges.starts_with("bytes=")) return whole;
  ranges.remove_prefix(6);
  if (ranges.find(',') != std::string_view::npos) return whole;
  const auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const auto first = parse_size(trim(ranges.substr(0, dash)));
  const auto last = parse_size(trim(ranges.substr(dash + 1)));
  if (!first && !last) return whole;
  if (!first) {
    // Suffix range: the last N bytes.
    if (*last == 0 || total == 0) return {ByteRange::Kind::Unsatisfiable, 0, 0};
    const std::size_t count = std::min(*last, total);
    // Example: "bytes=-500" on 1000 bytes gives 500..999, while "-5000" is clamped to 0..999 and
    // is still a Part.
    return {ByteRange::Kind::Part, total - count, total - 1};
  }
  if (*first >= total) return {ByteRange::Kind::Unsatisfiable, 0, 0};
  // A reversed range such as "bytes=9-3" is ignored rather than refused.
  if (last && *last < *first) return whole;
  // An open end, or an end past the body, is clamped: "bytes=100-" on 1000 bytes gives 100..999.
  return {ByteRange::Kind::Part, *first, last ? std::min(*last, total - 1) : total - 1};
}

}  // namespace verdane::media
