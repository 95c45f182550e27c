// The updater's pure logic: endpoint, install format, manifest, versions,
// progress, minisign signatures and the staged download file.
#include <glib.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "updater/bundle.h"
#include "updater/download_progress.h"
#include "updater/endpoint.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/staged_file.h"
#include "updater/version.h"
#include "util/gobject_ptr.h"

namespace verdane::updater {
namespace {

// The std::string is built from GLib's buffer while GCharPtr still holds it.
std::string base64(std::string_view bytes) {
  GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return text.get();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, so it is flushed and closed before the call returns, which every
// later read of the file relies on. An existing file is truncated.
void write_file(const std::string& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() : path_(GCharPtr(g_dir_make_tmp("updater-test-XXXXXX", nullptr)).get()) {}
  // Entries are unlinked one level deep first, because rmdir only removes an empty folder.
  ~TempDir() {
    GDir* dir = g_dir_open(path_.c_str(), 0, nullptr);
    while (const char* name = g_dir_read_name(dir)) ::unlink((path_ + "/" + name).c_str());
    g_dir_close(dir);
    ::rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Sorted so that comparisons do not depend on the order in which the directory is read.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    GDir* dir = g_dir_open(path_.c_str(), 0, nullptr);
    while (const char* name = g_dir_read_name(dir)) out.emplace_back(name);
    g_dir_close(dir);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

// --- Endpoint ----------------------------------------------------------------

struct PlaceholderCase {
  const char* name;
  const char* url;
  const char* expected;
};

void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.name; }

class Placeholders : public testing::TestWithParam<PlaceholderCase> {};

TEST_P(Placeholders, AreReplaced) {
  const EndpointValues values{.current_version = "1.0.98", .target = "linux", .arch = "x86_64", .bundle_type = "deb"};
  EXPECT_EQ(replace_placeholders(GetParam().url, values), GetParam().expected);
}

// There are four names, written plainly or with the braces percent-encoded as %7B/%7D in either
// case, and every occurrence is replaced. Unknown or differently cased names, an unclosed
// placeholder and unrelated escapes stay as written. A lone %7B before a real placeholder also
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placeholders,
    testing::Values(
        PlaceholderCase{"none", "http://h:6660/updates/native/latest.json", "http://h:6660/updates/native/latest.json"},
        PlaceholderCase{"all_plain", "http://h/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
                        "http://h/linux/x86_64/1.0.98?b=deb"},
        PlaceholderCase{"encoded_upper", "http://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D", "http://h/linux-x86_64"},
        PlaceholderCase{"encoded_lower", "http://h/%7b%7bcurrent_version%7d%7d", "http://h/1.0.98"},
        PlaceholderCase{"encoded_mixed_case", "http://h/%7b%7Bbundle_type%7D%7d", "http://h/deb"},
        PlaceholderCase{"repeated", "http://h/{{arch}}/{{arch}}", "http://h/x86_64/x86_64"},
        PlaceholderCase{"unknown_name_kept", "http://h/{{os}}/{{Arch}}", "http://h/{{os}}/{{Arch}}"},
        PlaceholderCase{"unclosed_kept", "http://h/{{arch}", "http://h/{{arch}"},
        PlaceholderCase{"other_escapes_kept", "http://h/a%20b/%7B{{arch}}", "http://h/a%20b/%7Bx86_64"}),
    [](const testing::TestParamInfo<PlaceholderCase>& info) { return std::string(info.param.name); });

// A given override is returned as is, placeholders included.
TEST(Endpoint, OverrideReplacesTheConfiguredOne) {
  const std::string configured = "http://127.0.0.1:6660/updates/native/latest.json";
  EXPECT_EQ(choose_endpoint(std::nullopt, configured).value(), configured);
  EXPECT_EQ(choose_endpoint(std::string_view("https://u.example/{{target}}.json"), configured).value(),
            "https://u.example/{{target}}.json");
}

// An override that is set but unusable is an error, with no fall back to the configured URL, and
// the empty string counts as set. The rows cover plain text, a relative path, an unclosed IPv6
// host, an ftp scheme and an empty host.
TEST(Endpoint, InvalidOverrideIsAnErrorWithoutFallback) {
  const std::string prefix = "VERDANE_UPDATE_ENDPOINT invalide : ";
  for (const char* bad :
       {"not a url", "", "/updates/latest.json", "http://[::1/x", "ftp://h/latest.json", "http:///x"}) {
    const auto chosen = choose_endpoint(std::string_view(bad), "http://127.0.0.1:6660/updates/native/latest.json");
    ASSERT_FALSE(chosen.ok()) << bad;
    EXPECT_TRUE(chosen.error().starts_with(prefix)) << chosen.error();
    EXPECT_GT(chosen.error().size(), prefix.size()) << bad;
  }
  // The text after the prefix is the URL parser's own.
  GErrorSlot parser;
  // Produces the URL parser's message for the same text, so the test can require that the part
  // after the prefix is exactly that message.
  ASSERT_EQ(g_uri_parse("not a url", G_URI_FLAGS_NONE, parser.out()), nullptr);
  EXPECT_EQ(choose_endpoint(std::string_view("not a url"), "http://h/").error(), prefix + parser.message());
}

TEST(Endpoint, TargetNamesThisBuild) {
  EXPECT_EQ(target_os(), "linux");
#if defined(__x86_64__)
  // Only the architecture this is built for is checked; on other architectures this line is
  // compiled out.
  EXPECT_EQ(target_arch(), "x86_64");
#endif
}

// --- Install format ---------------------------------------------------------

TEST(BundleType, AppImageVariableDecidesWithoutAskingPackageManagers) {
  // Counts calls to the package-manager probes, to show that a non-empty appimage value settles
  // the type before any probe runs.
  int asked = 0;
  const auto ask = [&] {
    ++asked;
    return true;
  };
  EXPECT_EQ(
      detect_bundle_type({.appimage = "/home/u/V.AppImage", .owned_by_deb_package = ask, .owned_by_rpm_package = ask}),
      BundleType::kAppImage);
  EXPECT_EQ(asked, 0);
}

TEST(BundleType, PackageManagersAreAskedInTurn) {
  const auto yes = [] { return true; };
  const auto no = [] { return false; };
  // An empty appimage counts as absent. The result is deb when the deb probe says yes, rpm when
  // only the rpm probe does, and unknown when neither does.
  EXPECT_EQ(detect_bundle_type({.appimage = "", .owned_by_deb_package = yes, .owned_by_rpm_package = no}),
            BundleType::kDeb);
  EXPECT_EQ(detect_bundle_type({.appimage = std::nullopt, .owned_by_deb_package = no, .owned_by_rpm_package = yes}),
            BundleType::kRpm);
  EXPECT_EQ(detect_bundle_type({.appimage = std::nullopt, .owned_by_deb_package = no, .owned_by_rpm_package = no}),
            BundleType::kUnknown);
  EXPECT_EQ(bundle_type_name(BundleType::kAppImage), "appimage");
  EXPECT_EQ(bundle_type_name(BundleType::kDeb), "deb");
  EXPECT_EQ(bundle_type_name(BundleType::kRpm), "rpm");
  EXPECT_EQ(bundle_type_name(BundleType::kUnknown), "unknown");
}

// Each format accepts the leading bytes of its own kind and refuses the others' bytes, and an
// empty file gets the format's own message. The unknown format accepts nothing and is not
// installable.
TEST(BundleType, PayloadMustMatchTheInstalledFormat) {
  const std::string elf = std::string("\x7f") + "ELF\x02\x01\x01";
  const std::string deb = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n";
  const std::string rpm = "\xed\xab\xee\xdb\x03\x00";
  EXPECT_TRUE(check_payload_format(BundleType::kAppImage, elf).ok());
  EXPECT_TRUE(check_payload_format(BundleType::kDeb, deb).ok());
  EXPECT_TRUE(check_payload_format(BundleType::kRpm, rpm).ok());
  EXPECT_EQ(check_payload_format(BundleType::kAppImage, deb).error(),
            "La mise à jour téléchargée n'est pas une AppImage");
  EXPECT_EQ(check_payload_format(BundleType::kDeb, elf).error(), "La mise à jour téléchargée n'est pas un paquet .deb");
  EXPECT_EQ(check_payload_format(BundleType::kRpm, "").error(), "La mise à jour téléchargée n'est pas un paquet .rpm");
  EXPECT_FALSE(check_payload_format(BundleType::kUnknown, elf).ok());
  EXPECT_FALSE(check_installable(BundleType::kUnknown).ok());
  EXPECT_TRUE(check_installable(BundleType::kAppImage).ok());
}

// With a helper, pkexec runs it with the format, the file and the last argument passed on
// unchanged. Without one, pkexec runs dpkg -i or rpm -U --replacepkgs directly and that argument
// is dropped. An AppImage has no package command.
TEST(BundleType, PackagesInstallThroughPkexec) {
  using Argv = std::vector<std::string>;
  const std::optional<std::string> helper = "/usr/lib/verdane/install-update";
  EXPECT_EQ(package_install_command(BundleType::kDeb, "/tmp/u/v.deb", helper, "c2ln").value(),
            (Argv{"pkexec", "/usr/lib/verdane/install-update", "deb", "/tmp/u/v.deb", "c2ln"}));
  EXPECT_EQ(package_install_command(BundleType::kRpm, "/tmp/u/v.rpm", helper, "c2ln").value(),
            (Argv{"pkexec", "/usr/lib/verdane/install-update", "rpm", "/tmp/u/v.rpm", "c2ln"}));
  // The helper lives at lib/verdane/install-update beside the bin folder of the executable, so a
  // tree under /tmp/root keeps its prefix.
  EXPECT_EQ(install_helper_path("/usr/bin/verdane"), "/usr/lib/verdane/install-update");
  EXPECT_EQ(install_helper_path("/tmp/root/usr/bin/verdane"), "/tmp/root/usr/lib/verdane/install-update");
  EXPECT_EQ(package_install_command(BundleType::kDeb, "/tmp/u/v.deb", std::nullopt, "c2ln").value(),
            (Argv{"pkexec", "/usr/bin/dpkg", "-i", "/tmp/u/v.deb"}));
  EXPECT_EQ(package_install_command(BundleType::kRpm, "/tmp/u/v.rpm", std::nullopt, "c2ln").value(),
            (Argv{"pkexec", "/usr/bin/rpm", "-U", "--replacepkgs", "/tmp/u/v.rpm"}));
  EXPECT_FALSE(package_install_command(BundleType::kAppImage, "/tmp/u/v", helper, "c2ln").ok());
}

// --- Versions ---------------------------------------------------------------

TEST(Version, ParsesWithOptionalLeadingV) {
  // The parts are unsigned numbers. A leading lowercase v gives the same value. Prerelease
  // identifiers are split on dots, and build metadata after + is dropped.
  const auto plain = parse_version("1.0.98");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value().major, 1u);
  EXPECT_EQ(plain.value().minor, 0u);
  EXPECT_EQ(plain.value().patch, 98u);
  EXPECT_TRUE(plain.value().prerelease.empty());
  EXPECT_EQ(parse_version("v1.0.98").value(), plain.value());
  EXPECT_EQ(parse_version("1.2.3-rc.1+build.5").value().prerelease, (std::vector<std::string>{"rc", "1"}));
}

TEST(Version, RejectsWhatIsNotSemver) {
  // Rejected inputs include fewer or more than three parts, leading zeros in a number or a numeric
  // prerelease part, and empty prerelease or build parts. Also rejected: an underscore in build
  // metadata, an uppercase V, surrounding spaces, a sign, and a major too large to hold. The
  // message quotes the input verbatim.
  for (const char* bad : {"", "v", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01",
                          "1.2.3+", "1.2.3+a_b", "V1.2.3", " 1.2.3", "1.2.3 ", "-1.2.3", "99999999999999999999.0.0"}) {
    const auto parsed = parse_version(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error(), "version invalide `" + std::string(bad) + "`");
  }
}

TEST(Version, OrdersByPrecedence) {
  // From lowest to highest, as semver.org lists them.
  const std::vector<const char*> ordered = {
      "0.9.9",      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1", "1.0.0",       "1.0.98",        "v1.0.99",          "1.1.0",      "1.10.0",       "2.0.0"};
  // Every pair is compared both ways, so < must match list position exactly. A prerelease sorts
  // below its release. Numeric identifiers compare as numbers (beta.2 < beta.11) and below
  // alphanumeric ones (alpha.1 < alpha.beta). Version numbers compare as integers (1.1.0 <
  // 1.10.0).
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      const auto a = parse_version(ordered[i]).value();
      const auto b = parse_version(ordered[j]).value();
      EXPECT_EQ(a < b, i < j) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(a == b, i == j) << ordered[i] << " vs " << ordered[j];
    }
  }
  // Build metadata takes no part in equality.
  EXPECT_EQ(parse_version("1.0.0+build.1").value(), parse_version("1.0.0+build.2").value());
}

// --- Manifest ---------------------------------------------------------------

struct ManifestCase {
  const char* name;
  const char* body;
  const char* error;  // nullptr when the manifest is read
  const char* url;    // nullptr when no update is offered
  // Left empty in rows that expect no offer.
  const char* signature = "";
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

class Manifest : public testing::TestWithParam<ManifestCase> {};

TEST_P(Manifest, IsRead) {
  const auto running = parse_version("1.0.98").value();
  // The running build is 1.0.98 on linux-x86_64 as an AppImage. Each row ends in an error, in no
  // offer because the manifest is not newer, or in an offer whose url and signature are compared.
  const auto offer = read_update_offer(GetParam().body, running, "linux-x86_64", "appimage");
  if (GetParam().error != nullptr) {
    ASSERT_FALSE(offer.ok());
    EXPECT_EQ(offer.error(), GetParam().error);
    return;
  }
  ASSERT_TRUE(offer.ok()) << offer.error();
  if (GetParam().url == nullptr) {
    EXPECT_FALSE(offer.value().has_value());
    return;
  }
  ASSERT_TRUE(offer.value().has_value());
  EXPECT_EQ(offer.value()->url, GetParam().url);
  EXPECT_EQ(offer.value()->signature, GetParam().signature);
}

constexpr const char* kNoUrl = "le champ `url` manque dans la réponse du point de mise à jour";
constexpr const char* kNoSignature = "le champ `signature` manque dans la réponse du point de mise à jour";

// url and signature come first from the platform-format entry (linux-x86_64-appimage), then from
// the plain platform entry, then from the top level. Other platforms are ignored, and one entry
// supplies both fields with no mixing. They are required only when the version is newer; a
// prerelease of 1.0.98 counts as older. An empty url or a non-string signature counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Manifest,
    testing::Values(
        ManifestCase{"top_level", R"({"version":"1.0.99","notes":"n","pub_date":"2024-01-01T00:00:00Z",
                                      "url":"http://h/v.AppImage","signature":"c2ln"})",
                     nullptr, "http://h/v.AppImage", "c2ln"},
        ManifestCase{"platform_entry",
                     R"({"version":"1.0.99","platforms":{"linux-x86_64":{"url":"http://h/p","signature":"cA=="},
                                                        "windows-x86_64":{"url":"http://h/w","signature":"dw=="}}})",
                     nullptr, "http://h/p", "cA=="},
        ManifestCase{"format_entry_first",
                     R"({"version":"1.0.99","platforms":{"linux-x86_64":{"url":"http://h/deb","signature":"ZA=="},
                                                        "linux-x86_64-appimage":{"url":"http://h/ai","signature":"YQ=="}}})",
                     nullptr, "http://h/ai", "YQ=="},
        ManifestCase{"platform_entry_over_top_level",
                     R"({"version":"1.0.99","url":"http://h/top","signature":"dA==",
                         "platforms":{"linux-x86_64":{"url":"http://h/p","signature":"cA=="}}})",
                     nullptr, "http://h/p", "cA=="},
        ManifestCase{"other_platforms_only_fall_back_to_top_level",
                     R"({"version":"1.0.99","url":"http://h/top","signature":"dA==",
                         "platforms":{"darwin-aarch64":{"url":"http://h/m","signature":"bQ=="}}})",
                     nullptr, "http://h/top", "dA=="},
        ManifestCase{"v_prefix", R"({"version":"v1.0.99","url":"http://h/v","signature":"cw=="})", nullptr,
                     "http://h/v", "cw=="},
        ManifestCase{"same_version", R"({"version":"1.0.98","url":"http://h/v","signature":"cw=="})", nullptr, nullptr},
        ManifestCase{"older_version_needs_no_url", R"({"version":"1.0.3"})", nullptr, nullptr},
        ManifestCase{"prerelease_of_running_is_older", R"({"version":"1.0.98-rc.1","url":"u","signature":"s"})",
                     nullptr, nullptr},
        ManifestCase{"no_url", R"({"version":"1.0.99","signature":"cw=="})", kNoUrl, nullptr},
        ManifestCase{"empty_url", R"({"version":"1.0.99","url":"","signature":"cw=="})", kNoUrl, nullptr},
        ManifestCase{"no_signature", R"({"version":"1.0.99","url":"http://h/v"})", kNoSignature, nullptr},
        ManifestCase{"platform_entry_without_signature",
                     R"({"version":"1.0.99","signature":"dA==","platforms":{"linux-x86_64":{"url":"http://h/p"}}})",
                     kNoSignature, nullptr},
        ManifestCase{"signature_not_text", R"({"version":"1.0.99","url":"http://h/v","signature":7})", kNoSignature,
                     nullptr},
        ManifestCase{"no_version", R"({"url":"http://h/v","signature":"cw=="})",
                     "le champ `version` manque dans la réponse du point de mise à jour", nullptr},
        ManifestCase{
            "bad_version", R"({"version":"latest","url":"http://h/v","signature":"cw=="})",
            "le champ `version` de la réponse du point de mise à jour est invalide : version invalide `latest`",
            nullptr},
        ManifestCase{"not_json", "<html>404</html>", "la réponse du point de mise à jour n'est pas du JSON valide",
                     nullptr},
        ManifestCase{"not_an_object", R"(["1.0.99"])", "la réponse du point de mise à jour n'est pas un objet JSON",
                     nullptr}),
    [](const testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });

TEST(ManifestFields, SizeBoundsTheDownload) {
  const auto running = parse_version("1.0.98").value();
  // Builds a manifest with the newer version 1.1.0 and splices the given text in as the raw size
  // value.
  const auto read = [&](const std::string& size) {
    return read_update_offer(R"({"version":"1.1.0","url":"http://h/v","signature":"cw==","size":)" + size + "}",
                             running, "linux-x86_64", "deb");
  };
  EXPECT_EQ(read("1048576").value()->size, 1048576u);
  EXPECT_EQ(
      read_update_offer(R"({"version":"1.1.0","url":"http://h/v","signature":"cw=="})", running, "linux-x86_64", "deb")
          .value()
          ->size,
      std::nullopt);
  // When present, size must be a JSON integer above zero. Zero, negatives, fractions, strings,
  // null and exponent forms such as 1e3 are refused, while leaving size out gives no bound.
  for (const char* bad : {"0", "-1", "1.5", "\"12\"", "null", "1e3"}) {
    ASSERT_FALSE(read(bad).ok()) << bad;
    EXPECT_EQ(read(bad).error(), "le champ `size` de la réponse du point de mise à jour n'est pas un entier positif")
        << bad;
  }
}

// notes and pub_date are kept exactly as given, and version keeps its text form.
TEST(ManifestFields, NotesAndDateAreKept) {
  const auto offer = read_update_offer(
      R"({"version":"1.1.0","notes":"Fixes","pub_date":"2024-05-01T10:00:00Z","url":"http://h/v","signature":"cw=="})",
      parse_version("1.0.98").value(), "linux-x86_64", "deb");
  ASSERT_TRUE(offer.ok() && offer.value());
  EXPECT_EQ(offer.value()->version, "1.1.0");
  EXPECT_EQ(offer.value()->notes, "Fixes");
  EXPECT_EQ(offer.value()->pub_date, "2024-05-01T10:00:00Z");
}

// --- Progress ---------------------------------------------------------------

TEST(Progress, ContentLengthIsDecimalDigitsAboveZero) {
  // Only decimal digits are accepted, and the value must be above zero, so 007 is 7 but 000 is
  // refused. Signs, spaces, a decimal point, hex and values too large for the result give nullopt,
  // as does a missing header.
  EXPECT_EQ(parse_content_length(std::string_view("1048576")), 1048576u);
  EXPECT_EQ(parse_content_length(std::string_view("007")), 7u);
  for (const char* bad : {"", "0", "000", "-5", "+5", " 5", "5 ", "5.0", "0x10", "12a", "99999999999999999999999"}) {
    EXPECT_EQ(parse_content_length(std::string_view(bad)), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_content_length(std::nullopt), std::nullopt);
}

TEST(Progress, PercentIsCappedAndEmptyWithoutLength) {
  // The percentage is received over total times 100, capped at 100 when more arrives than
  // announced, so 250 of 200 gives 100. With no known length there is no percentage.
  EXPECT_EQ(download_percent(0, 200u), 0.0);
  EXPECT_EQ(download_percent(50, 200u), 25.0);
  EXPECT_DOUBLE_EQ(*download_percent(1, 3u), 100.0 / 3.0);
  EXPECT_EQ(download_percent(200, 200u), 100.0);
  EXPECT_EQ(download_percent(250, 200u), 100.0);
  EXPECT_EQ(download_percent(50, std::nullopt), std::nullopt);
}

// --- minisign ---------------------------------------------------------------

// Made with the minisign tool: key pairs A and B; build.bin signed by A
// (prehashed and legacy) and by B, each with the trusted comment
// "timestamp:1700000000\tfile:build.bin\tversion:1.2.3".
constexpr const char* kBuildBytes = "Verdane build bytes\n";
// Whole key and signature files, base64 encoded once more; the tests use them only as opaque
// inputs.
constexpr const char* kKeyA =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzUyQTNGM0M5MEMyOUYxQQpSV1FhbjhLUVBEOHF4Uk5UV1JwajdUUEE5aG5mbG"
    "h"
    "hdThmVUdOa3lJTEJMdzhsT1NWYzY4aHJ5SAo=";
constexpr const char* kKeyB =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDUwMDI5Mjk5MDdFREQ3QwpSV1I4M1g2UUtTa0ExVjEvdWdMUi9JbWJSWWZpK2"
    "l"
    "BeERvck5CYVU4Qy9XblFka3VxMVNLMis3cQo=";
constexpr const char* kPrehashedByA =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVRYW44S1FQRDhxeGU1blB3Q05uQXNRUU9naTlFMz"
    "l"
    "5YjcwR2E3K002d2hUWlJXd0I1VDV1UVhiaXpLRFhwTk81ZWxXb1g2Mkp3TWtETUU1M0U2QTROanVZNmZEbnc1WGdZPQp0cnVzdGVkIGNvbW1lbnQ6I"
    "H"
    "RpbWVzdGFtcDoxNzAwMDAwMDAwCWZpbGU6YnVpbGQuYmluCXZlcnNpb246MS4yLjMKWXdjM0FBSDhIakFBQVNpTXJGaml1b0w4R1pEd0VlVXdSSWtM"
    "R"
    "1JBbmFUQ0R1Z1hLOHVqLzlQQTMwcTZjRGZ0N2R3NjZ0SFBVK3FFSldXdXFRd0FoRGc9PQo=";
constexpr const char* kLegacyByA =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUldRYW44S1FQRDhxeFVzS2RMQkg2dzYvanJadmMrbz"
    "V"
    "2aWlieFNtL2EwcDFUeGNnOVZJQU0zcVh0SklEbms1dGdQMzM1VGdhZXBYOVlsa2t3aURQaHJ1VStLY1NISFo1K2dJPQp0cnVzdGVkIGNvbW1lbnQ6I"
    "H"
    "RpbWVzdGFtcDoxNzAwMDAwMDAwCWZpbGU6YnVpbGQuYmluCXZlcnNpb246MS4yLjMKYzZFcWZpZ09pdHNIZkNqeVE5RVNRakU0MmRHclpxNVdsVHIr"
    "Q"
    "lZDZjZQSnhVdTBCSCtyUU0wR0tqM1ZtaGJkd29oNThFUDNmK0tYM0ZMaU0xTGRoQVE9PQo=";
constexpr const char* kPrehashedByB =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVSODNYNlFLU2tBMVY5K1Q5VjlpNElqU0xtQ2gyOS"
    "t"
    "lY0xuaW91ektEMFNWblcvd1oyR3dmVGhqQ0xaKys1ZHBsUldhVzdnbmc2anNlOEw0WnptZ1FrWEQrcU9FNkI4OUFrPQp0cnVzdGVkIGNvbW1lbnQ6I"
    "H"
    "RpbWVzdGFtcDoxNzAwMDAwMDAwCWZpbGU6YnVpbGQuYmluCXZlcnNpb246MS4yLjMKaCtYL1B5QnBoWSs4ZTdYeGlMNml4c05yZEJQNHRlUHk1REsw"
    "V"
    "G1Hdlk1d1BLdjhMRnBXMWtaUk5kSm04ckhLckxsSndMWU9DMUg1RDM1YjU0Sk1FRFE9PQo=";

// The length comes from GLib, so any zero bytes inside the decoded data are kept.
std::string decoded(const char* text) {
  gsize length = 0;
  GCharPtr bytes(reinterpret_cast<gchar*>(g_base64_decode(text, &length)));
  return std::string(bytes.get(), length);
}

// A key pair made here, to sign whatever a test needs the way minisign does.
class TestSigner {
 public:
  // sodium_init must succeed before the key pair is made. The key id is random, so each signer
  // carries its own id.
  TestSigner() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_.data(), secret_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // Follows the tool's layout: Ed, the key id and the public key, base64 encoded under an
  // untrusted comment naming the id. The whole file is then encoded again, the form
  // parse_public_key reads.
  std::string public_key_file() const {
    std::string packed = "Ed";
    packed.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    packed.append(reinterpret_cast<const char*>(public_.data()), public_.size());
    return base64("untrusted comment: minisign public key " + key_id_text(key_id_) + "\n" + base64(packed) + "\n");
  }

  // A prehashed signature signs the 64-byte BLAKE2b digest from crypto_generichash and is tagged
  // ED; a legacy one signs the message itself and is tagged Ed. The global signature covers the
  // file signature followed by the trusted comment. A non-empty global_comment is signed in its
  // place, which yields a trusted comment the key never signed.
  std::string sign(std::string_view message, const std::string& trusted_comment, bool prehashed = true,
                   const std::string& global_comment = "") const {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    const auto* signed_bytes = prehashed ? digest.data() : reinterpret_cast<const unsigned char*>(message.data());
    const std::size_t signed_length = prehashed ? digest.size() : message.size();
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, signed_bytes, signed_length, secret_.data());
    std::string global_message(reinterpret_cast<const char*>(signature.data()), signature.size());
    global_message += global_comment.empty() ? trusted_comment : global_comment;
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_.data());
    std::string packed = prehashed ? "ED" : "Ed";
    packed.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    packed.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    return base64("untrusted comment: signature from minisign secret key\n" + base64(packed) +
                  "\ntrusted comment: " + trusted_comment + "\n" +
                  base64({reinterpret_cast<const char*>(global.data()), global.size()}) + "\n");
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
  KeyId key_id_{};
};

class Minisign : public testing::Test {
 protected:
  // Each test gets a fresh folder holding build.bin with kBuildBytes.
  void SetUp() override { write_file(build_, kBuildBytes); }
  // The tool's fixtures name no target or format: the file and version
  // checks of verify_update, without check_signed_release's other fields.
  Status verify(const char* key, const std::string& signature, const std::string& version = "1.2.3") {
    // Runs the checks in order and returns the first failure: parse the signature, check it and
    // its trusted comment against the file with the key, then compare the signed version.
    const auto parsed = parse_signature(signature);
    if (!parsed.ok()) return Error{parsed.error()};
    if (Status valid = verify_file(parse_public_key(key).value(), parsed.value(), build_); !valid.ok()) return valid;
    return check_signed_version(parsed.value().trusted_comment, version);
  }

  TempDir dir_;
  // dir_ is declared before build_, so the folder exists when build_ is made from its path.
  std::string build_ = dir_.path() + "/build.bin";
};

TEST_F(Minisign, ReadsTheToolsPublicKeyFile) {
  // The key id is printed as 16 uppercase hex digits.
  EXPECT_EQ(std::string_view(kKeyA).size(), 152u);
  const auto key = parse_public_key(kKeyA);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key_id_text(key.value().key_id), "C52A3F3C90C29F1A");
}

// Both kinds verify, the prehashed flag records which kind was read, and a v before the announced
// version is accepted.
TEST_F(Minisign, AcceptsTheToolsPrehashedAndLegacySignatures) {
  EXPECT_TRUE(verify(kKeyA, kPrehashedByA).ok()) << verify(kKeyA, kPrehashedByA).error();
  EXPECT_TRUE(verify(kKeyA, kLegacyByA).ok()) << verify(kKeyA, kLegacyByA).error();
  EXPECT_TRUE(verify(kKeyA, kPrehashedByA, "v1.2.3").ok());
  EXPECT_TRUE(parse_signature(kPrehashedByA).value().prehashed);
  EXPECT_FALSE(parse_signature(kLegacyByA).value().prehashed);
}

// The message names the signature's key id first and the trusted one second.
TEST_F(Minisign, RefusesASignatureByAnotherKey) {
  EXPECT_EQ(verify(kKeyA, kPrehashedByB).error(),
            "La mise à jour a été signée avec la clé D5002929907EDD7C mais cette version fait confiance à la clé "
            "C52A3F3C90C29F1A");
  EXPECT_TRUE(verify(kKeyB, kPrehashedByB).ok());
}

TEST_F(Minisign, RefusesAChangedFile) {
  write_file(build_, "Verdane build bytes!\n");
  EXPECT_EQ(verify(kKeyA, kPrehashedByA).error(),
            "La signature de la mise à jour ne correspond pas au fichier téléchargé");
  EXPECT_EQ(verify(kKeyA, kLegacyByA).error(),
            "La signature de la mise à jour ne correspond pas au fichier téléchargé");
}

// Editing the version keeps the file signature valid but breaks the global signature over the
// comment. The check therefore fails even though the announced version was changed to match. 13 is
// the length of version:1.2.3.
TEST_F(Minisign, RefusesAChangedTrustedComment) {
  std::string text = decoded(kPrehashedByA);
  const auto at = text.find("version:1.2.3");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 13, "version:9.9.9");
  EXPECT_EQ(verify(kKeyA, base64(text), "9.9.9").error(),
            "Le commentaire de confiance de la signature n'a pas été signé par la clé de mise à jour");
}

TEST_F(Minisign, RefusesASignatureForAnotherVersion) {
  EXPECT_EQ(verify(kKeyA, kPrehashedByA, "1.2.4").error(),
            "La mise à jour a été signée pour la version 1.2.3 mais le point de mise à jour annonce la version 1.2.4. "
            "Sa réponse a peut-être été falsifiée pour imposer une autre version.");
}

TEST_F(Minisign, RefusesMalformedSignatures) {
  const std::string good = decoded(kPrehashedByA);
  // The four lines of a valid decoded signature: the untrusted comment, the base64 signature, the
  // trusted comment, and the base64 global signature.
  const auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(good);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  const auto join = [](std::vector<std::string> parts) {
    std::string out;
    for (const auto& part : parts) out += part + "\n";
    return out;
  };
  // The second byte of the decoded signature line is the second letter of its algorithm tag;
  // changing it to X gives a tag that is refused.
  std::string unknown_algorithm = decoded(lines[1].c_str());
  unknown_algorithm[1] = 'X';
  // The rows cover text that is not base64, a single line, three lines, a trusted comment line
  // without its exact prefix, a signature line cut short, and an unknown algorithm tag.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%%% not base64 %%%", "La signature de la mise à jour n'est pas du base64 valide"},
      {base64("just a line\n"), "La signature de la mise à jour n'est pas une signature minisign"},
      {base64(join({lines[0], lines[1], lines[2]})), "La signature de la mise à jour n'est pas une signature minisign"},
      {base64(join({lines[0], lines[1], "comment: " + lines[2], lines[3]})),
       "La signature de la mise à jour n'est pas une signature minisign"},
      {base64(join({lines[0], lines[1].substr(4), lines[2], lines[3]})),
       "La signature de la mise à jour n'est pas une signature minisign"},
      {base64(join({lines[0], base64(unknown_algorithm), lines[2], lines[3]})),
       "La signature de la mise à jour utilise un algorithme non pris en charge"},
  };
  for (const auto& [signature, error] : cases) EXPECT_EQ(verify(kKeyA, signature).error(), error) << signature;
  // Windows line ends are read as well.
  std::string crlf;
  for (const auto& line : lines) crlf += line + "\r\n";
  EXPECT_TRUE(verify(kKeyA, base64(crlf)).ok());
}

TEST_F(Minisign, RefusesMalformedPublicKeys) {
  // key_line is the bare key line without its untrusted comment. Empty input, a bare line, a
  // truncated file and non-base64 text all give one message.
  const std::string key_line = decoded(kKeyA).substr(decoded(kKeyA).find('\n') + 1);
  for (const std::string& bad :
       {std::string(""), std::string("RWQan8KQPD8qxRNTWRpj7TPA9hnflhau8fUGNkyILBLw8lOSVc68hryH"), base64(key_line),
        base64("untrusted comment: x\nRWQan8KQ\n"), std::string("!!")}) {
    const auto key = parse_public_key(bad);
    ASSERT_FALSE(key.ok()) << bad;
    EXPECT_EQ(key.error(), "la clé publique de mise à jour n'est pas le base64 d'un fichier de clé publique minisign");
  }
}

// A fresh signer varies the trusted comment. version: may be separated by tabs or spaces and may
// carry a v. It must appear exactly once and equal the announced version exactly. The comment must
// also be the one the global signature covers.
TEST_F(Minisign, ChecksTheSignedCommentAndVersion) {
  const TestSigner signer;
  const std::string key = signer.public_key_file();
  const std::string bytes = kBuildBytes;
  const auto check = [&](const std::string& signature, const std::string& version) {
    return verify(key.c_str(), signature, version);
  };
  EXPECT_TRUE(check(signer.sign(bytes, "timestamp:1\tfile:x.AppImage\tversion:2.0.0"), "2.0.0").ok());
  EXPECT_TRUE(check(signer.sign(bytes, "timestamp:1 file:x version:v2.0.0", false), "2.0.0").ok());
  EXPECT_EQ(check(signer.sign(bytes, "timestamp:1\tfile:x\tversion:2.0.0"), "2.0.1").error(),
            "La mise à jour a été signée pour la version 2.0.0 mais le point de mise à jour annonce la version 2.0.1. "
            "Sa réponse a peut-être été falsifiée pour imposer une autre version.");
  EXPECT_EQ(check(signer.sign(bytes, "timestamp:1\tfile:x\thashed"), "2.0.0").error(),
            "la signature de la mise à jour ne nomme pas de version dans son commentaire de confiance");
  EXPECT_EQ(check(signer.sign(bytes, "version:2.0.0 version:3.0.0"), "2.0.0").error(),
            "la signature de la mise à jour nomme plusieurs version dans son commentaire de confiance");
  EXPECT_EQ(check(signer.sign(bytes, "file:x\tversion:2.0.0", true, "file:x\tversion:1.0.0"), "2.0.0").error(),
            "Le commentaire de confiance de la signature n'a pas été signé par la clé de mise à jour");
  EXPECT_EQ(check(signer.sign("other bytes", "version:2.0.0"), "2.0.0").error(),
            "La signature de la mise à jour ne correspond pas au fichier téléchargé");
  // A signature that names 1.2.3 is no good for 1.2.30 (no prefix matching).
  EXPECT_FALSE(check(signer.sign(bytes, "version:1.2.3"), "1.2.30").ok());
}

TEST_F(Minisign, MissingFileIsAnError) {
  ::unlink(build_.c_str());
  // The message starts with the path that could not be read.
  EXPECT_TRUE(verify(kKeyA, kPrehashedByA).error().starts_with("impossible de lire " + build_));
}

// --- Staged download file ---------------------------------------------------

TEST(StagedFile, ReplacesTheTargetAndLeavesNothingElse) {
  TempDir dir;
  const std::string target = dir.path() + "/Verdane.AppImage";
  write_file(target, "old build");
  {
    // The staged file is created in the target's own folder, and the target stays untouched until
    // replace.
    auto staged = StagedFile::beside(target);
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_STREQ(GCharPtr(g_path_get_dirname(staged.value().path().c_str())).get(), dir.path().c_str());
    ASSERT_TRUE(staged.value().write("new ").ok());
    ASSERT_TRUE(staged.value().write("build").ok());
    ASSERT_TRUE(staged.value().finish().ok());
    // finish ends the writing but leaves the target alone. head reads back at most the given count
    // of bytes, fewer when the file is shorter.
    EXPECT_EQ(read_file(target), "old build");
    EXPECT_EQ(staged.value().head(3).value(), "new");
    EXPECT_EQ(staged.value().head(100).value(), "new build");
    // The staged bytes take the target's place with mode 0755, and no staged file is left in the
    // folder.
    ASSERT_TRUE(staged.value().replace(target, 0755).ok());
  }
  EXPECT_EQ(read_file(target), "new build");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Verdane.AppImage"});
}

TEST(StagedFile, IsRemovedWhenNotPlaced) {
  TempDir dir;
  const std::string target = dir.path() + "/Verdane.AppImage";
  write_file(target, "old build");
  {
    auto staged = StagedFile::beside(target);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(staged.value().write("half").ok());
    EXPECT_EQ(dir.names().size(), 2u);
    // Moving does not create or delete a file: the listing stays at two. The moved-to object
    // removes the file when its scope ends.
    StagedFile moved = std::move(staged.value());
    EXPECT_EQ(dir.names().size(), 2u);
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Verdane.AppImage"});
  EXPECT_EQ(read_file(target), "old build");
}

// The file keeps the given name inside a folder of its own, and that folder is removed together
// with the file.
TEST(StagedFile, TemporaryFolderGoesWithTheFile) {
  std::string folder;
  {
    auto staged = StagedFile::in_temporary_folder("verdane-1.0.99.deb");
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_TRUE(staged.value().path().ends_with("/verdane-1.0.99.deb"));
    folder = GCharPtr(g_path_get_dirname(staged.value().path().c_str())).get();
    EXPECT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));
  }
  EXPECT_FALSE(g_file_test(folder.c_str(), G_FILE_TEST_EXISTS));
}

TEST(StagedFile, UnwritableFolderIsAnError) {
  // The message gives the target path, followed after the colon by the system's reason.
  const auto staged = StagedFile::beside("/proc/no-such-folder/Verdane.AppImage");
  ASSERT_FALSE(staged.ok());
  EXPECT_TRUE(staged.error().starts_with(
      "impossible de créer le fichier de mise à jour à côté de /proc/no-such-folder/Verdane.AppImage : "))
      << staged.error();
}

// Target and format are added to the version check. Each must appear exactly once with a non-empty
// value and equal the running build's, with tab or space separators. An empty target: counts as
// missing.
TEST(SignedRelease, TargetAndFormatMustBeTheRunningBuilds) {
  const std::string base = "timestamp:1700000000\tfile:verdane_1.2.3_amd64.deb\tversion:1.2.3";
  struct Case {
    std::string comment;
    const char* error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {base + "\ttarget:linux-x86_64\tformat:deb", ""},
      {base + " target:linux-x86_64 format:deb", ""},
      {base, "la signature de la mise à jour ne nomme pas de target dans son commentaire de confiance"},
      {base + "\ttarget:linux-x86_64",
       "la signature de la mise à jour ne nomme pas de format dans son commentaire de confiance"},
      {base + "\ttarget:linux-aarch64\tformat:deb",
       "la mise à jour est signée pour target linux-aarch64 et non pour linux-x86_64"},
      {base + "\ttarget:linux-x86_64\tformat:appimage",
       "la mise à jour est signée pour format appimage et non pour deb"},
      {base + "\ttarget:linux-x86_64\tformat:deb\tformat:rpm",
       "la signature de la mise à jour nomme plusieurs format dans son commentaire de confiance"},
      {base + "\ttarget:\tformat:deb",
       "la signature de la mise à jour ne nomme pas de target dans son commentaire de confiance"},
  };
  for (const auto& c : cases) {
    const Status checked = check_signed_release(c.comment, "1.2.3", "linux-x86_64", "deb");
    // An empty error string marks a case that must pass. Otherwise the text must match exactly,
    // and an unexpected pass compares as an empty message.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(checked.ok()) << c.comment << ": " << checked.error();
    } else {
      EXPECT_EQ(checked.ok() ? "" : checked.error(), c.error) << c.comment;
    }
  }
  // The version check still applies: the comment names 1.2.3 while 1.2.4 is announced.
  EXPECT_FALSE(check_signed_release(base + "\ttarget:linux-x86_64\tformat:deb", "1.2.4", "linux-x86_64", "deb").ok());
}

}  // namespace
}  // namespace verdane::updater
