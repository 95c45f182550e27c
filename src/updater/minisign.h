// minisign signatures (Ed25519), checked with libsodium.
//
// The release tool (tools/release/sign-release.sh) writes the trusted comment
//   timestamp:<unix seconds>\tfile:<file name>\tversion:<version>\ttarget:<os-arch>\tformat:<format>
// and the updater requires its version to be the one the manifest announces,
// its target and format those of the running build.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "util/result.h"

namespace verdane::updater {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": the file's BLAKE2b-512 is signed; "Ed" (legacy): the file itself
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};  // over signature + trusted comment
};

// `text` is the base64 of the two-line public key file (comment line, key line).
Result<PublicKey> parse_public_key(std::string_view text);

// `text` is the base64 of the four-line .minisig file.
Result<Signature> parse_signature(std::string_view text);

// As minisign prints key ids: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// Checks the key id, the file's signature and the trusted comment's signature.
Status verify_file(const PublicKey& key, const Signature& signature, const std::string& path);

// The value of the field `name:` of a trusted comment (fields are separated
// by spaces or tabs); an error when it is missing, empty or repeated.
Result<std::string> signed_field(std::string_view trusted_comment, std::string_view name);

// The value of the `version:` field of a trusted comment.
Result<std::string> signed_version(std::string_view trusted_comment);

// The signed version must be the announced one (a leading "v" aside).
Status check_signed_version(std::string_view trusted_comment, std::string_view announced_version);

// The signed version is the announced one, and the signed target
// (linux-x86_64) and format (deb, rpm, appimage) are those of the running
// build, so a signed package of another kind is never installed.
Status check_signed_release(std::string_view trusted_comment, std::string_view announced_version,
                            std::string_view target, std::string_view format);

// Everything the updater requires before installing the file at `path`.
Status verify_update(const PublicKey& key, std::string_view signature_text, const std::string& path,
                     std::string_view announced_version, std::string_view target, std::string_view format);

}  // namespace verdane::updater
