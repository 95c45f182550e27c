/*
 * Tests the embedded page store. resolve_request maps a URL path to a stored key through PageStore
 * lookups, percent_decode and content_type_for handle the path and the response type, and
 * BrotliReader streams the compressed bodies. The last group checks the store built into the
 * executable, reached through store_entries, against a key catalogue read from the source tree.
 */
#include "store/page_store.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "store/brotli_reader.h"
#include "store/store_table.h"

namespace verdane::store {
namespace {

// One placeholder byte shared by every fake entry, since C++ allows no zero-length array. Each
// entry claims size and length 0, so it is never read.
const unsigned char kNoBytes[1] = {0};

// Keys of a small store, sorted byte-wise as the generator sorts them.
const StoreEntry kEntries[] = {
    {"/index.html", kNoBytes, 0, 0},        {"/public/Son/radio/audio(3).mp3", kNoBytes, 0, 0},
    {"/public/index.html", kNoBytes, 0, 0}, {"/public/item/entites/four alum\xC3\xA9.png", kNoBytes, 0, 0},
    {"/public/login.html", kNoBytes, 0, 0}, {"/public/script.js", kNoBytes, 0, 0},
};

struct ResolveCase {
  const char* path;
  const char* key;
};

class Resolve : public testing::TestWithParam<ResolveCase> {};

// Every path in the table must resolve to some key, and the table gives the key expected.
TEST_P(Resolve, PicksTheFirstStoredCandidate) {
  const PageStore store(kEntries);
  const auto key = resolve_request(GetParam().path, store);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, GetParam().key);
}

// A folder path, with or without a slash, resolves to its index.html. An extension-less page gains
// .html, and a trailing slash after a file is dropped. Escapes are decoded before lookup. A miss,
// such as an absent image or an upper-case path, falls back to the splash page /index.html.
INSTANTIATE_TEST_SUITE_P(Cases, Resolve,
                         testing::Values(ResolveCase{"/", "/index.html"},                           //
                                         ResolveCase{"", "/index.html"},                            //
                                         ResolveCase{"/index.html", "/index.html"},                 //
                                         ResolveCase{"/public/", "/public/index.html"},             //
                                         ResolveCase{"/public", "/public/index.html"},              //
                                         ResolveCase{"/public/login", "/public/login.html"},        //
                                         ResolveCase{"/public/login.html", "/public/login.html"},   //
                                         ResolveCase{"/public/login.html/", "/public/login.html"},  //
                                         ResolveCase{"/public/item/nothing.png", "/index.html"},    //
                                         ResolveCase{"/public/script.js", "/public/script.js"},
                                         ResolveCase{"/public/item/entites/four%20alum%C3%A9.png",
                                                     "/public/item/entites/four alum\xC3\xA9.png"},
                                         ResolveCase{"/public/item/entites/four alum\xC3\xA9.png",
                                                     "/public/item/entites/four alum\xC3\xA9.png"},
                                         ResolveCase{"/public/Son/radio/audio%283%29.mp3",
                                                     "/public/Son/radio/audio(3).mp3"},
                                         ResolveCase{"/PUBLIC/LOGIN.HTML", "/index.html"}));

// With no /index.html stored, a miss yields no key at all, while an existing page is still found
// by its extension-less path.
TEST(Resolve, NothingWithoutSplashPage) {
  const StoreEntry no_splash[] = {{"/public/login.html", kNoBytes, 0, 0}};
  const PageStore store(no_splash);
  EXPECT_FALSE(resolve_request("/missing.png", store).has_value());
  EXPECT_EQ(resolve_request("/public/login", store), "/public/login.html");
}

// Malformed escapes are copied through unchanged: a trailing percent, a short escape, or non-hex
// digits. Hex digits in either case decode.
TEST(PercentDecode, HandlesMalformedEscapes) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%C3%a9"), "\xC3\xA9");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%2"), "%2");
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
}

// head holds the first decoded bytes of the body, for cases where the extension alone does not
// settle the type.
struct TypeCase {
  const char* key;
  std::vector<unsigned char> head;
  const char* type;
};

class ContentType : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentType, ByExtensionThenSignature) {
  EXPECT_EQ(content_type_for(GetParam().key, GetParam().head), GetParam().type);
}

const std::vector<unsigned char> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
const std::vector<unsigned char> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0};
const std::vector<unsigned char> kWav = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'};
const std::vector<unsigned char> kId3 = {'I', 'D', '3', 4, 0};
const std::vector<unsigned char> kMpegFrame = {0xFF, 0xFB, 0x90, 0x64};

// A known extension wins even when the bytes disagree, as the .ico key with PNG bytes shows, and
// it matches in any case. Otherwise the head bytes decide, so stray suffixes such as .OLD FOND or
// .jpg1 still give an image type. An unknown extension with no matching signature, a head too
// short to match, or an extension on a folder rather than the file name gives
// application/octet-stream.
INSTANTIATE_TEST_SUITE_P(Cases, ContentType,
                         testing::Values(TypeCase{"/index.html", {}, "text/html"},              //
                                         TypeCase{"/public/script.js", {}, "text/javascript"},  //
                                         TypeCase{"/public/style.css", {}, "text/css"},         //
                                         TypeCase{"/a.json", {}, "application/json"},           //
                                         TypeCase{"/a.svg", {}, "image/svg+xml"},               //
                                         TypeCase{"/public/HUD/LogoICO.ico", kPng, "image/vnd.microsoft.icon"},
                                         TypeCase{"/public/item/fond.mp4", {}, "video/mp4"},            //
                                         TypeCase{"/notes.txt", {}, "text/plain"},                      //
                                         TypeCase{"/PAGE.HTML", {}, "text/html"},                       //
                                         TypeCase{"/public/item/grass.png", kPng, "image/png"},         //
                                         TypeCase{"/public/HUD/fond.png.OLD FOND", kPng, "image/png"},  //
                                         TypeCase{"/public/HUD/ID.jpg", kJpeg, "image/jpeg"},           //
                                         TypeCase{"/public/item/old texture/grass.jpg1", kJpeg, "image/jpeg"},
                                         TypeCase{"/public/Son/musics/Musique.wav", kWav, "audio/wav"},  //
                                         TypeCase{"/public/Son/radio/audio.mp3", kId3, "audio/mpeg"},    //
                                         TypeCase{"/public/Son/radio/audio(1).mp3", kMpegFrame, "audio/mpeg"},
                                         TypeCase{"/public/HUD/public", {}, "application/octet-stream"},  //
                                         TypeCase{
                                             "/public/item/fond.mp4.old", {0, 0, 0, 0x18}, "application/octet-stream"},
                                         TypeCase{"/short.wav", {'R', 'I', 'F', 'F'}, "application/octet-stream"},
                                         TypeCase{"/dir.js/file", {}, "application/octet-stream"}));

// Compresses at quality 5 into a buffer sized by the encoder's worst-case bound plus slack, then
// shrinks it to the written size. A failed compression marks the test failed but still returns the
// buffer.
std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Drains the reader through a buffer of the given size. It stops at the zero-length read that
// marks the end, or at the first error.
std::string read_all(BrotliReader& reader, std::size_t chunk) {
  std::string text;
  std::vector<unsigned char> buffer(chunk);
  while (true) {
    auto got = reader.read(buffer);
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error());
    if (!got.ok() || got.value() == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), got.value());
  }
  return text;
}

TEST(BrotliReader, StreamsInSmallChunks) {
  std::string text;
  // Builds a long, varied text so that the decoded output spans many reads.
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
  const auto packed = compress(text);
  // Chunk sizes run from one byte up to a buffer larger than the whole text. The output must be
  // identical however it is split.
  for (std::size_t chunk : {1U, 7U, 4096U, 1U << 20}) {
    BrotliReader reader(packed);
    EXPECT_EQ(read_all(reader, chunk), text) << chunk;
  }
}

TEST(BrotliReader, ReportsCorruptAndTruncatedInput) {
  const auto packed = compress(std::string(5000, 'a') + "bcdefgh");
  std::vector<unsigned char> buffer(64 * 1024);
  // Keeping only the first half of the stream must end in an error, not in a clean zero-length
  // end; the loop reads until one or the other happens.
  const std::vector<unsigned char> truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  BrotliReader short_reader(truncated);
  auto result = short_reader.read(buffer);
  while (result.ok() && result.value() > 0) result = short_reader.read(buffer);
  EXPECT_FALSE(result.ok());

  // Bytes that do not form a valid stream must fail on the very first read.
  const std::vector<unsigned char> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x13};
  BrotliReader bad_reader(garbage);
  EXPECT_FALSE(bad_reader.read(buffer).ok());
}

// decode_head decodes no more than the count asked for. The expected twelve-character head shows
// that kSniffLength is twelve, and a body shorter than the request returns only what exists.
TEST(BrotliReader, DecodeHeadStopsEarly) {
  const auto packed = compress("RIFF....WAVEfmt and a long tail of data");
  const auto head = decode_head(packed, kSniffLength);
  EXPECT_EQ(std::string(head.begin(), head.end()), "RIFF....WAVE");
  EXPECT_EQ(decode_head(compress("ab"), 12).size(), 2U);
}

// The executable's own store, as generated from frontend/.
TEST(GeneratedStore, KeysSortedUniqueAndDecodable) {
  // Keys must be strictly ascending, which also rules out duplicates, and each must begin with a
  // slash.
  const auto entries = store_entries();
  ASSERT_FALSE(entries.empty());
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LT(entries[i - 1].key, entries[i].key);
  }
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.key.front(), '/') << entry.key;
    // Each body must decode without error to exactly its recorded length. size is the compressed
    // byte count; length is the decoded one.
    BrotliReader reader({entry.data, entry.size});
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t total = 0;
    auto got = reader.read(buffer);
    while (got.ok() && got.value() > 0) {
      total += got.value();
      got = reader.read(buffer);
    }
    EXPECT_TRUE(got.ok()) << entry.key;
    EXPECT_EQ(total, entry.length) << entry.key;
  }
  // The built store must find the splash page and the two vendored libraries.
  const PageStore store(entries);
  EXPECT_NE(store.find("/index.html"), nullptr);
  EXPECT_NE(store.find("/public/vendor/three.min.js"), nullptr);
  EXPECT_NE(store.find("/public/vendor/socket.io.min.js"), nullptr);
}

// Two keys with identical content point at the same compressed bytes, not at two copies.
TEST(GeneratedStore, IdenticalFilesShareOneCopy) {
  const PageStore store(store_entries());
  const StoreEntry* a = store.find("/public/blocpierre.png");
  const StoreEntry* b = store.find("/public/item/blocpierre.png");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->data, b->data);
  EXPECT_EQ(a->size, b->size);
}

// Exactly the catalogue the pages rely on: every page, script, style sheet,
// library and media file, and nothing else.
TEST(GeneratedStore, HoldsExactlyTheCatalogue) {
  // The catalogue is a flat JSON array of key strings read from the source tree.
  std::ifstream file(VERDANE_SOURCE_DIR "/tests/store-keys.json");
  ASSERT_TRUE(file.good());
  const auto expected_list = nlohmann::json::parse(file).get<std::vector<std::string>>();
  const std::set<std::string> expected(expected_list.begin(), expected_list.end());
  std::set<std::string> actual;
  for (const auto& entry : store_entries()) actual.emplace(entry.key);
  std::vector<std::string> missing;
  std::vector<std::string> unexpected;
  // set_difference needs sorted input, which std::set provides. missing holds catalogue keys that
  // are not stored, and unexpected holds stored keys not in the catalogue. Comparing each with an
  // empty vector prints the offending keys.
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(unexpected));
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_EQ(unexpected, std::vector<std::string>{});
  // The count is pinned as well, so any change to the catalogue must update this number too.
  EXPECT_EQ(actual.size(), 212U);
}

}  // namespace
}  // namespace verdane::store
