/*
 * Tests the diagnostics helpers: build_options turning environment variables into an ordered JSON
 * object, injected_script placing that object before page code, decode_png_data_url for page
 * snapshots, and page_line, which formats page log messages as one escaped, bounded line.
 * options_for feeds build_options from a map, so each test controls exactly which variables exist.
 * Expected results are compared as dumped text, which also fixes member order and number
 * formatting.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <vector>

#include "diagnostics/options.h"
#include "diagnostics/page_line.h"
#include "diagnostics/snapshot.h"

namespace verdane::diagnostics {
namespace {

using Env = std::map<std::string, std::string>;

// Only a name missing from the map gives nullopt; a present empty string is still a value, and for
// HIDE_UI it yields true.
nlohmann::ordered_json options_for(const Env& env) {
  return build_options([&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(DiagnosticOptions, EmptyWithoutVariables) { EXPECT_EQ(options_for({}).dump(), "{}"); }

// The map holds the variables in another order, yet the dump follows the table order; the session
// splits at the first colon, so alice:tok:en gives username alice and token tok:en.
TEST(DiagnosticOptions, AllMembersInTableOrder) {
  const auto options = options_for({{"VERDANE_DEBUG_SESSION", "alice:tok:en"},
                                    {"VERDANE_BACKEND_HOST", "10.0.0.2"},
                                    {"VERDANE_DEBUG_PIXEL_RATIO", "1.5"},
                                    {"VERDANE_DEBUG_CLICK", "#play"},
                                    {"VERDANE_DEBUG_REPORT", "#status"},
                                    {"VERDANE_DEBUG_STORAGE", R"({"a":"1","b":{"c":2}})"},
                                    {"VERDANE_DEBUG_EVAL", "1+1"},
                                    {"VERDANE_DEBUG_HIDE_UI", ""}});
  EXPECT_EQ(
      options.dump(),
      R"({"backend":"10.0.0.2","pixelRatio":1.5,"click":"#play","report":"#status","storage":{"a":"1","b":{"c":2}},)"
      R"("eval":"1+1","hideUi":true,"session":{"username":"alice","token":"tok:en"}})");
}

struct RatioCase {
  const char* text;
  const char* json;  // "" when absent
};

class PixelRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(PixelRatio, ReadsFloats) {
  const auto options = options_for({{"VERDANE_DEBUG_PIXEL_RATIO", GetParam().text}});
  if (std::string(GetParam().json).empty()) {
    EXPECT_FALSE(options.contains("pixelRatio"));
  } else {
    ASSERT_TRUE(options.contains("pixelRatio"));
    EXPECT_EQ(options["pixelRatio"].dump(), GetParam().json);
  }
}

// Only a whole float text is accepted: a leading space, trailing text and hex are dropped. 2 dumps
// as 2.0, while inf, NaN and the overflowing 1e400 keep the member but dump as null.
INSTANTIATE_TEST_SUITE_P(Cases, PixelRatio,
                         testing::Values(RatioCase{"1.5", "1.5"}, RatioCase{"2", "2.0"}, RatioCase{"abc", ""},
                                         RatioCase{"inf", "null"}, RatioCase{"NaN", "null"}, RatioCase{"", ""},
                                         RatioCase{" 2", ""}, RatioCase{"2x", ""}, RatioCase{"0x10", ""},
                                         RatioCase{"1e400", "null"}));

// An array, broken JSON and a JSON string are all dropped; only an object is kept.
TEST(DiagnosticOptions, StorageMustBeAnObject) {
  EXPECT_FALSE(options_for({{"VERDANE_DEBUG_STORAGE", "[1,2]"}}).contains("storage"));
  EXPECT_FALSE(options_for({{"VERDANE_DEBUG_STORAGE", "{broken"}}).contains("storage"));
  EXPECT_FALSE(options_for({{"VERDANE_DEBUG_STORAGE", "\"text\""}}).contains("storage"));
}

TEST(DiagnosticOptions, SessionNeedsAColon) {
  EXPECT_FALSE(options_for({{"VERDANE_DEBUG_SESSION", "alice"}}).contains("session"));
  // A lone colon splits into two empty strings, so the colon alone is enough.
  EXPECT_EQ(options_for({{"VERDANE_DEBUG_SESSION", ":"}})["session"].dump(), R"({"username":"","token":""})");
}

TEST(DiagnosticOptions, ReportWithoutClickIsKept) {
  // The script only reports after a click, so a lone report does nothing.
  const auto options = options_for({{"VERDANE_DEBUG_REPORT", "#x"}});
  EXPECT_TRUE(options.contains("report"));
  EXPECT_FALSE(options.contains("click"));
}

TEST(DiagnosticOptions, InjectedText) {
  // The object is assigned in one statement ending in a newline, followed by the page code
  // unchanged.
  EXPECT_EQ(injected_script(options_for({{"VERDANE_DEBUG_HIDE_UI", "1"}}), "run();"),
            "window.__VERDANE_DEBUG__ = {\"hideUi\":true};\nrun();");
}

TEST(Snapshot, DecodesPngDataUrls) {
  // Whitespace inside the base64, here a space and a newline, is accepted.
  const auto bytes = decode_png_data_url("data:image/png;base64,iVBO Rw0K\nGgo=");
  ASSERT_TRUE(bytes.ok());
  const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(bytes.value(), png);
}

// The exact data:image/png;base64, prefix is required; @, - and a lone trailing character fail as
// base64, while an empty payload decodes.
TEST(Snapshot, RefusesOtherFormatsAndBadBase64) {
  EXPECT_EQ(decode_png_data_url("data:image/jpeg;base64,AAAA").error(), "format de capture inattendu");
  EXPECT_EQ(decode_png_data_url("iVBORw0KGgo=").error(), "format de capture inattendu");
  EXPECT_EQ(decode_png_data_url("data:image/png;base64,iVBO@Rw0K").error(), "base64 invalide");
  EXPECT_EQ(decode_png_data_url("data:image/png;base64,iVBOR-w0K").error(), "base64 invalide");
  EXPECT_EQ(decode_png_data_url("data:image/png;base64,A").error(), "base64 invalide");
  EXPECT_TRUE(decode_png_data_url("data:image/png;base64,").ok());
}

}  // namespace
}  // namespace verdane::diagnostics

namespace verdane::diagnostics {
namespace {

struct LineCase {
  std::string level;
  std::string message;
  std::string line;
};

TEST(PageLines, OneBoundedLineWhateverTheMessage) {
  // One byte past half the limit in x, then two-byte é, so the byte limit can land inside a
  // character.
  const std::string long_message(kMaxMessageBytes + 10, 'a');
  const std::string accents(kMaxMessageBytes / 2 + 1, 'x');  // then two-byte characters
  // Control bytes are escaped as \n, \r or \xNN while tab passes; the level is escaped too, so a
  // newline cannot start a second [page:...] line; an overlong message keeps kMaxMessageBytes
  // bytes plus an ellipsis.
  const std::vector<LineCase> cases = {
      {"fps", "index.html | 58.7 FPS", "[page:fps] index.html | 58.7 FPS\n"},
      {"error", "a\nb\r\nc", "[page:error] a\\nb\\r\\nc\n"},
      {"warn", std::string("nul\0bell\a\x7f\ttab", 14), "[page:warn] nul\\x00bell\\x07\\x7f\ttab\n"},
      {"x\ny", "é", "[page:x\\ny] é\n"},
      {"fake", "ok\n[page:error] forged", "[page:fake] ok\\n[page:error] forged\n"},
      {"big", long_message, "[page:big] " + std::string(kMaxMessageBytes, 'a') + "…\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_line(c.level, c.message), c.line) << c.message.substr(0, 40);
  // A cut never splits a character.
  std::string mixed = accents;
  for (int i = 0; i < 3000; ++i) mixed += "é";
  const std::string line = page_line("l", mixed);
  // The 20 spare bytes cover the 9-byte [page:l] prefix, the 3-byte ellipsis and the newline.
  EXPECT_LE(line.size(), kMaxMessageBytes + 20);
  EXPECT_TRUE(g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr));
  // A 200-byte level is cut so that no run longer than kMaxLevelBytes remains.
  EXPECT_EQ(page_line(std::string(200, 'L'), "m").find(std::string(kMaxLevelBytes + 1, 'L')), std::string::npos);
}

TEST(PageLines, PngSignature) {
  // The trailing zero shows only the first eight bytes are checked; seven bytes are too few.
  const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
  EXPECT_TRUE(is_png(png));
  EXPECT_FALSE(is_png(std::span(png).first(7)));
  EXPECT_FALSE(is_png(std::vector<unsigned char>{'G', 'I', 'F', '8', '9', 'a', 0, 0}));
}

}  // namespace
}  // namespace verdane::diagnostics
