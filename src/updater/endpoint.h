// The update endpoint: which URL to ask, with its placeholders filled in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace verdane::updater {

struct EndpointValues {
  std::string current_version;  // {{current_version}}
  std::string target;           // {{target}}, the system name
  std::string arch;             // {{arch}}, the processor architecture
  std::string bundle_type;      // {{bundle_type}}, the installation format
};

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}},
// written plainly or percent-encoded (%7B%7Barch%7D%7D, hex in either case).
std::string replace_placeholders(std::string_view url, const EndpointValues& values);

// An absolute http or https URL with a host; the error is the URL parser's text.
Status check_endpoint_url(std::string_view url);

// The environment override (nullopt when unset or not UTF-8) replaces the
// configured endpoint; an invalid override is an error, never a fallback.
Result<std::string> choose_endpoint(std::optional<std::string_view> override_url, std::string_view configured);

// "linux" and the architecture this build runs on ("x86_64", "aarch64"...).
std::string_view target_os();
std::string_view target_arch();

}  // namespace verdane::updater
