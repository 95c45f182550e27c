/*
 * Parses minisign public keys and signatures and checks a file against them with libsodium's
 * Ed25519 and BLAKE2b. verify_update runs the whole chain in order: decode the base64 .minisig,
 * check the key id, the file signature and the global signature over the trusted comment, then
 * read the version, target and format fields from that comment. The fields are checked only after
 * the comment's signature holds.
 */
#include "updater/minisign.h"

#include <fcntl.h>
#include <glib.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "updater/version.h"
#include "util/gobject_ptr.h"
#include "util/unique_fd.h"

namespace verdane::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init returns 1 when already initialized and -1 on failure, so both 0 and 1 count as
// ready.
bool sodium_ready() { return sodium_init() >= 0; }

// Strict base64 (standard alphabet, padded); surrounding white space ignored.
std::optional<std::string> decode_base64(std::string_view text) {
  // Every four base64 characters decode to at most three bytes, so 56 characters need at most 42
  // bytes; the extra three give slack.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // `end` must reach the end of the text, so valid base64 followed by anything else is rejected
  // rather than cut short.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

template <std::size_t N>
bool decode_exact(std::string_view text, std::array<unsigned char, N>& out) {
  const auto bytes = decode_base64(text);
  // The decoded length must match exactly, so a key or signature line that is too short or too
  // long fails.
  if (!bytes || bytes->size() != N) return false;
  std::memcpy(out.data(), bytes->data(), N);
  return true;
}

// Splits on '\n' and drops one trailing '\r' per line; trailing empty lines are removed, so a file
// ending in "\n\n" gives the same count as one ending in "\n".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// BLAKE2b-512 of the file, read in chunks.
Result<std::array<unsigned char, crypto_generichash_BYTES_MAX>> hash_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Error{"impossible de lire " + path + " : " + std::strerror(errno)};
  crypto_generichash_state state;
  // No key and the largest output size: the digest is 64 bytes.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{"impossible de lire " + path + " : " + std::strerror(errno)};
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(n));
  }
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

bool verify_detached(const std::array<unsigned char, 64>& signature, const unsigned char* message, std::size_t length,
                     const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

Status verify_file_signature(const PublicKey& key, const Signature& signature, const std::string& path) {
  // "ED" signatures cover the 64-byte BLAKE2b digest, not the file bytes.
  if (signature.prehashed) {
    auto digest = hash_file(path);
    if (!digest.ok()) return Error{digest.error()};
    if (verify_detached(signature.signature, digest.value().data(), digest.value().size(), key)) return ok_status();
  } else {
    // The legacy format signs the file itself, so it is mapped whole.
    GErrorSlot error;
    GMappedFile* mapped = g_mapped_file_new(path.c_str(), FALSE, error.out());
    if (mapped == nullptr) return Error{"impossible de lire " + path + " : " + error.message()};
    const bool valid =
        verify_detached(signature.signature, reinterpret_cast<const unsigned char*>(g_mapped_file_get_contents(mapped)),
                        g_mapped_file_get_length(mapped), key);
    g_mapped_file_unref(mapped);
    if (valid) return ok_status();
  }
  // Reached when either branch's signature does not verify.
  return Error{"La signature de la mise à jour ne correspond pas au fichier téléchargé"};
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  const Error invalid{"la clé publique de mise à jour n'est pas le base64 d'un fichier de clé publique minisign"};
  if (!sodium_ready()) return Error{"libsodium n'a pas pu être initialisée"};
  const auto file = decode_base64(text);
  if (!file) return invalid;
  const auto lines = lines_of(*file);
  // 42 bytes: two algorithm bytes "Ed", an 8-byte key id from offset 2 and a 32-byte Ed25519 key
  // from offset 10. Keys carry "Ed" whatever the signature's algorithm.
  std::array<unsigned char, 42> packed{};
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix) || !decode_exact(lines[1], packed) ||
      packed[0] != 'E' || packed[1] != 'd') {
    return invalid;
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), packed.data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), packed.data() + 10, key.key.size());
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  const auto file = decode_base64(text);
  if (!file) return Error{"La signature de la mise à jour n'est pas du base64 valide"};
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return Error{"La signature de la mise à jour n'est pas une signature minisign"};
  }
  // 74 bytes: two algorithm bytes, an 8-byte key id, then the 64-byte signature from offset 10.
  std::array<unsigned char, 74> packed{};
  Signature signature;
  if (!decode_exact(lines[1], packed) || !decode_exact(lines[3], signature.global_signature)) {
    return Error{"La signature de la mise à jour n'est pas une signature minisign"};
  }
  if (packed[0] == 'E' && packed[1] == 'D') {
    signature.prehashed = true;
  } else if (packed[0] == 'E' && packed[1] == 'd') {
    signature.prehashed = false;
  } else {
    return Error{"La signature de la mise à jour utilise un algorithme non pris en charge"};
  }
  std::memcpy(signature.key_id.data(), packed.data() + 2, signature.key_id.size());
  std::memcpy(signature.signature.data(), packed.data() + 10, signature.signature.size());
  // Keeps the text after "trusted comment: ", which is exactly what the global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  return signature;
}

std::string key_id_text(const KeyId& id) {
  // minisign reads the 8 bytes as a little-endian number.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Bytes are printed last to first, so the id 01 02 03 04 05 06 07 08 reads "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += kHex[*it >> 4];
    text += kHex[*it & 0xf];
  }
  return text;
}

Status verify_file(const PublicKey& key, const Signature& signature, const std::string& path) {
  if (!sodium_ready()) return Error{"libsodium n'a pas pu être initialisée"};
  // The key id check comes before any hashing, so a file signed with another key fails without
  // reading it.
  if (signature.key_id != key.key_id) {
    return Error{"La mise à jour a été signée avec la clé " + key_id_text(signature.key_id) +
                 " mais cette version fait confiance à la clé " + key_id_text(key.key_id)};
  }
  if (Status file = verify_file_signature(key, signature, path); !file.ok()) return file;
  // The global signature covers the 64 raw file-signature bytes followed by the comment text,
  // which ties the comment to this file signature.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!verify_detached(signature.global_signature, global.data(), global.size(), key)) {
    return Error{"Le commentaire de confiance de la signature n'a pas été signé par la clé de mise à jour"};
  }
  return ok_status();
}

Result<std::string> signed_field(std::string_view trusted_comment, std::string_view name) {
  const std::string field = std::string(name) + ":";
  const std::string_view kField = field;
  std::optional<std::string> found;
  std::size_t start = 0;
  // With name "version", "timestamp:1\tversion:1.2.0\ttarget:linux-x86_64" yields "1.2.0". Only
  // whole tokens starting with "version:" match, so "subversion:2" is ignored, and empty tokens
  // from doubled separators match nothing.
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const std::string_view token = trusted_comment.substr(start, end - start);
    if (token.starts_with(kField)) {
      if (found)
        return Error{"la signature de la mise à jour nomme plusieurs " + std::string(name) +
                     " dans son commentaire de confiance"};
      found = std::string(token.substr(kField.size()));
    }
    // When `end` is the comment's length, `start` goes one past it and the loop ends.
    start = end + 1;
  }
  // A bare "version:" token counts as missing.
  if (!found || found->empty()) {
    return Error{"la signature de la mise à jour ne nomme pas de " + std::string(name) +
                 " dans son commentaire de confiance"};
  }
  return *found;
}

Result<std::string> signed_version(std::string_view trusted_comment) {
  return signed_field(trusted_comment, "version");
}

Status check_signed_version(std::string_view trusted_comment, std::string_view announced_version) {
  auto signed_for = signed_version(trusted_comment);
  if (!signed_for.ok()) return Error{signed_for.error()};
  // Both sides pass through strip_version_prefix, so a signed "v1.2.0" matches an announced
  // "1.2.0".
  if (strip_version_prefix(signed_for.value()) != strip_version_prefix(announced_version)) {
    return Error{"La mise à jour a été signée pour la version " + signed_for.value() +
                 " mais le point de mise à jour annonce la version " + std::string(announced_version) +
                 ". Sa réponse a peut-être été falsifiée pour imposer une autre version."};
  }
  return ok_status();
}

Status check_signed_release(std::string_view trusted_comment, std::string_view announced_version,
                            std::string_view target, std::string_view format) {
  if (Status version = check_signed_version(trusted_comment, announced_version); !version.ok()) return version;
  // Target and format are compared exactly, with no prefix stripping.
  for (const auto& [name, expected] : {std::pair{"target", target}, std::pair{"format", format}}) {
    auto signed_for = signed_field(trusted_comment, name);
    if (!signed_for.ok()) return Error{signed_for.error()};
    if (signed_for.value() != expected) {
      return Error{"la mise à jour est signée pour " + std::string(name) + " " + signed_for.value() + " et non pour " +
                   std::string(expected)};
    }
  }
  return ok_status();
}

// The trusted comment is read for fields only once verify_file has checked its signature.
Status verify_update(const PublicKey& key, std::string_view signature_text, const std::string& path,
                     std::string_view announced_version, std::string_view target, std::string_view format) {
  auto signature = parse_signature(signature_text);
  if (!signature.ok()) return Error{signature.error()};
  if (Status valid = verify_file(key, signature.value(), path); !valid.ok()) return valid;
  return check_signed_release(signature.value().trusted_comment, announced_version, target, format);
}

}  // namespace verdane::updater
