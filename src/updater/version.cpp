/*
 * Parses semantic version text into Version and ranks versions. parse_version strips an optional
 * leading "v", checks and drops the "+build" part, splits the "-prerelease" part into identifiers,
 * and then requires exactly three numeric core fields. Leading zeros are refused in core numbers
 * and in numeric pre-release identifiers, but allowed in build metadata.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace verdane::updater {
namespace {

bool all_digits(std::string_view text) {
  // The empty string is not numeric, so empty pieces fail every check.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// "0" is accepted and "01" refused. from_chars fails on values above the uint64 range, so
// "99999999999999999999" is refused too.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Empty pieces are kept: "1..2" gives {"1", "", "2"} and "" gives {""}, so empty identifiers reach
// the validators and fail.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  // The parser refuses leading zeros, so the longer number is larger ("9" < "10"); digits of equal
  // length compare as text, with no conversion that could overflow.
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // A numeric identifier ranks below an alphanumeric one ("1" < "alpha"). Alphanumeric identifiers
  // compare by ASCII, so "Beta" < "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace

std::string_view strip_version_prefix(std::string_view text) {
  // Only one lowercase "v" is removed.
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

Result<Version> parse_version(std::string_view text) {
  const Error invalid{"version invalide `" + std::string(text) + "`"};
  std::string_view rest = strip_version_prefix(text);
  // "+" is split off first, so a hyphen inside the build part is not taken as a pre-release:
  // "1.0.0+build-5" has no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (const auto identifier : split(rest.substr(plus + 1), '.')) {
      if (!valid_identifier(identifier)) return invalid;
    }
    rest = rest.substr(0, plus);
  }
  Version version;
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (const auto identifier : split(rest.substr(dash + 1), '.')) {
      if (!valid_identifier(identifier) || (all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0')) {
        return invalid;
      }
      version.prerelease.emplace_back(identifier);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], version.major) || !parse_number(core[1], version.minor) ||
      !parse_number(core[2], version.patch)) {
    return invalid;
  }
  return version;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  // Compares field by field, so 1.10.0 > 1.9.9.
  const auto core = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
  if (std::is_neq(core)) return core;
  // A release ranks above any of its pre-releases.
  if (prerelease.empty() != other.prerelease.empty()) {
    return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(prerelease.size(), other.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto c = compare_identifiers(prerelease[i], other.prerelease[i]); std::is_neq(c)) return c;
  }
  // When the shared identifiers are equal, more identifiers rank higher: "1.0.0-alpha" <
  // "1.0.0-alpha.1".
  return prerelease.size() <=> other.prerelease.size();
}

}  // namespace verdane::updater
