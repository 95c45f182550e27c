// Random (version 4) UUIDs for the nonces of RPC commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "util/result.h"

namespace verdane::presence {

using UuidBytes = std::array<std::uint8_t, 16>;

// Sets the version (4) and variant (10xx) bits of `bytes` and writes them in
// the hyphenated lower-case form.
std::string format_uuid_v4(UuidBytes bytes);

// A new UUID from the kernel's random source.
Result<std::string> random_uuid_v4();

}  // namespace verdane::presence
