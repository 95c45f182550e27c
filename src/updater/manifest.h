// The update manifest the endpoint answers with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/version.h"
#include "util/result.h"

namespace verdane::updater {

struct UpdateOffer {
  std::string version;  // as announced
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;                    // where the build is downloaded
  std::string signature;              // base64 of the .minisig text
  std::optional<std::uint64_t> size;  // the build's length in bytes, when the entry gives it
};

// The most an update download may weigh when the manifest does not say.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{1} << 30;

// Reads the manifest `body`. The download is taken from `platforms` under
// "<platform>-<bundle>" (linux-x86_64-appimage), else "<platform>"
// (linux-x86_64), else from the top-level `url` and `signature`.
// The entry may give `size`, a positive whole number of bytes that bounds
// the download. Returns nullopt when the announced version is not newer than
// `running`.
Result<std::optional<UpdateOffer>> read_update_offer(std::string_view body, const Version& running,
                                                     std::string_view platform, std::string_view bundle);

}  // namespace verdane::updater
