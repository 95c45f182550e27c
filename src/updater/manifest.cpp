/*
 * Reads the update endpoint's JSON answer into an UpdateOffer, in a fixed order: it parses the
 * body, reads and compares the announced version, and only for a newer version picks the platform
 * entry and reads its download fields. An older or equal version yields an empty optional, not an
 * error.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

namespace verdane::updater {
namespace {

using nlohmann::json;

// Returns nullopt for a missing key, a non-string value or an empty string, so an empty `notes`
// counts as absent and an empty `url` as missing.
std::optional<std::string> text_field(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The object holding `url` and `signature` for this platform.
const json& download_entry(const json& manifest, std::string_view platform, std::string_view bundle) {
  const auto platforms = manifest.find("platforms");
  if (platforms != manifest.end() && platforms->is_object()) {
    // The bundle-qualified key is tried first: platform "linux-x86_64" and bundle "deb" look up
    // "linux-x86_64-deb", then "linux-x86_64". A key whose value is not an object is skipped.
    for (const std::string& key : {std::string(platform) + "-" + std::string(bundle), std::string(platform)}) {
      const auto entry = platforms->find(key);
      if (entry != platforms->end() && entry->is_object()) return *entry;
    }
  }
  // With no matching object, the top-level fields are used.
  return manifest;
}

}  // namespace

Result<std::optional<UpdateOffer>> read_update_offer(std::string_view body, const Version& running,
                                                     std::string_view platform, std::string_view bundle) {
  // Parsing without exceptions turns malformed JSON into a discarded value, checked just below.
  const json manifest = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return Error{"la réponse du point de mise à jour n'est pas du JSON valide"};
  if (!manifest.is_object()) return Error{"la réponse du point de mise à jour n'est pas un objet JSON"};

  UpdateOffer offer;
  auto version_text = text_field(manifest, "version");
  if (!version_text) return Error{"le champ `version` manque dans la réponse du point de mise à jour"};
  offer.version = std::move(*version_text);
  auto version = parse_version(offer.version);
  if (!version.ok())
    return Error{"le champ `version` de la réponse du point de mise à jour est invalide : " + version.error()};
  // The entry's `url`, `signature` and `size` are not read for an old version, so a manifest with
  // no download entry is still accepted.
  if (!(version.value() > running)) return std::optional<UpdateOffer>();

  offer.notes = text_field(manifest, "notes");
  offer.pub_date = text_field(manifest, "pub_date");
  const json& entry = download_entry(manifest, platform, bundle);
  auto url = text_field(entry, "url");
  if (!url) return Error{"le champ `url` manque dans la réponse du point de mise à jour"};
  auto signature = text_field(entry, "signature");
  if (!signature) return Error{"le champ `signature` manque dans la réponse du point de mise à jour"};
  offer.url = std::move(*url);
  offer.signature = std::move(*signature);
  if (const auto size = entry.find("size"); size != entry.end()) {
    // Negative numbers, floats and zero are rejected; an absent `size` leaves the field empty.
    if (!size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
      return Error{"le champ `size` de la réponse du point de mise à jour n'est pas un entier positif"};
    }
    offer.size = size->get<std::uint64_t>();
  }
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace verdane::updater
