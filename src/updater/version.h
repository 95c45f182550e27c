// Semantic versions of builds: parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace verdane::updater {

// MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]; build metadata takes no part in
// comparisons.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return std::is_eq(*this <=> other); }
};

// Accepts a leading "v" ("v1.2.3"), as release tags are often written.
Result<Version> parse_version(std::string_view text);

// The text without its leading "v", for comparing announced and signed versions.
std::string_view strip_version_prefix(std::string_view text);

}  // namespace verdane::updater
