// Download progress as the update page shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace verdane::updater {

// The announced length: decimal digits only and greater than 0, else none.
std::optional<std::uint64_t> parse_content_length(std::optional<std::string_view> header);

// received × 100 / length, at most 100; none when no length was announced.
std::optional<double> download_percent(std::uint64_t received, std::optional<std::uint64_t> length);

}  // namespace verdane::updater
