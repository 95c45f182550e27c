// How the running build was installed, and what installing an update of it takes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace verdane::updater {

enum class BundleType { kAppImage, kDeb, kRpm, kUnknown };

// "appimage", "deb", "rpm" or "unknown": the {{bundle_type}} value and the
// suffix of a manifest's per-format platform key.
std::string_view bundle_type_name(BundleType type);

struct BundleProbe {
  std::optional<std::string> appimage;         // the APPIMAGE variable, set by the AppImage runtime
  std::function<bool()> owned_by_deb_package;  // dpkg knows the executable
  std::function<bool()> owned_by_rpm_package;  // rpm knows the executable
};

// The first question that says yes decides; the package managers are only
// asked when the build is not an AppImage.
BundleType detect_bundle_type(const BundleProbe& probe);

// Only AppImage, .deb and .rpm installations can be updated in place.
Status check_installable(BundleType type);

// Whether the first bytes of a downloaded file have the format the running
// build is installed from (an AppImage is an ELF executable), so that an
// update published for another format never replaces the installed build.
Status check_payload_format(BundleType type, std::string_view first_bytes);

// The privileged helper that packages install with its polkit action, whose
// prompt is "Enter your password to install the update:", relative to the
// installed executable (/usr/bin/verdane → /usr/lib/verdane/install-update).
inline constexpr const char* kInstallHelperFromBin = "../lib/verdane/install-update";

// Where the helper of the executable at `self` lives.
std::string install_helper_path(std::string_view self);

// The command that installs a downloaded .deb or .rpm with administrator
// rights: through the helper when there is one (given the signature, which
// it checks again itself), else the package manager directly.
Result<std::vector<std::string>> package_install_command(BundleType type, const std::string& package_path,
                                                         const std::optional<std::string>& helper,
                                                         std::string_view signature);

}  // namespace verdane::updater
