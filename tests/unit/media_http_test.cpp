/*
 * Exercises the media server's request handling. parse_request turns a raw request head into
 * method, target and headers, with keep-alive rules. parse_range resolves a Range header against a
 * body length into a whole, partial or unsatisfiable ByteRange.
 */
#include <gtest/gtest.h>

#include "media/http_request.h"

namespace verdane::media {
namespace {

// Header lookup ignores case and trims surrounding spaces from values, as the padded Range value
// shows; the target keeps its query string.
TEST(HttpRequest, ParsesRequestLineAndHeaders) {
  const auto request = parse_request(
      "GET /abc/public/x.mp3?v=1 HTTP/1.1\r\nHost: 127.0.0.1:5\r\nRange:  bytes=0-9 \r\nConnection: "
      "Keep-Alive\r\n\r\n");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request.value().method, "GET");
  EXPECT_EQ(request.value().target, "/abc/public/x.mp3?v=1");
  EXPECT_EQ(request.value().header("range"), "bytes=0-9");
  EXPECT_EQ(request.value().header("host"), "127.0.0.1:5");
  EXPECT_TRUE(request.value().keep_alive());
}

// HTTP/1.1 keeps the connection open unless told to close, while HTTP/1.0 closes unless asked to
// keep it alive.
TEST(HttpRequest, ConnectionRules) {
  EXPECT_FALSE(parse_request("GET / HTTP/1.1\r\nConnection: close\r\n\r\n").value().keep_alive());
  EXPECT_FALSE(parse_request("GET / HTTP/1.0\r\n\r\n").value().keep_alive());
  EXPECT_TRUE(parse_request("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n").value().keep_alive());
}

// The refused heads are: empty, no target, no version, an unknown version, a target not starting
// with a slash, a header line without a colon, and a header with an empty name.
TEST(HttpRequest, RefusesMalformedHeads) {
  for (const char* head : {"", "GET\r\n\r\n", "GET /\r\n\r\n", "GET / HTTP/2\r\n\r\n", "GET x HTTP/1.1\r\n\r\n",
                           "GET / HTTP/1.1\r\nno colon\r\n\r\n", "GET / HTTP/1.1\r\n: empty\r\n\r\n"}) {
    EXPECT_FALSE(parse_request(head).ok()) << head;
  }
  // A head longer than kMaxRequestHead, made long by one header value, is refused.
  EXPECT_FALSE(parse_request("GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'a') + "\r\n\r\n").ok());
}

struct RangeCase {
  const char* header;
  std::size_t total;
  ByteRange::Kind kind;
  std::size_t first;
  std::size_t last;
};

class Ranges : public testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, Parse) {
  const auto& c = GetParam();
  // A null header in the table stands for a request with no Range header at all.
  const auto range = parse_range(c.header == nullptr ? std::nullopt : std::optional<std::string>(c.header), c.total);
  EXPECT_EQ(range.kind, c.kind);
  // Bounds are compared only for satisfiable results.
  if (c.kind != ByteRange::Kind::Unsatisfiable) {
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
  }
}

using K = ByteRange::Kind;
// Worked with a 100-byte body. "-10" means the last ten bytes, 90 to 99, and an end past the body
// is clamped to 99. A start at 100 or a zero-length suffix is unsatisfiable, and so is any range
// on an empty body. Reversed, multiple, non-byte, non-numeric or overflowing ranges are ignored,
// and the whole body is served.
INSTANTIATE_TEST_SUITE_P(Cases, Ranges,
                         testing::Values(RangeCase{nullptr, 100, K::Whole, 0, 99},          //
                                         RangeCase{"bytes=0-9", 100, K::Part, 0, 9},        //
                                         RangeCase{"bytes=90-", 100, K::Part, 90, 99},      //
                                         RangeCase{"bytes=-10", 100, K::Part, 90, 99},      //
                                         RangeCase{"bytes=-500", 100, K::Part, 0, 99},      //
                                         RangeCase{"bytes=50-5000", 100, K::Part, 50, 99},  //
                                         RangeCase{"bytes=100-", 100, K::Unsatisfiable, 0, 0},
                                         RangeCase{"bytes=-0", 100, K::Unsatisfiable, 0, 0},  //
                                         RangeCase{"bytes=9-3", 100, K::Whole, 0, 99},        //
                                         RangeCase{"bytes=0-1,5-6", 100, K::Whole, 0, 99},    //
                                         RangeCase{"items=0-1", 100, K::Whole, 0, 99},        //
                                         RangeCase{"bytes=a-b", 100, K::Whole, 0, 99},        //
                                         RangeCase{"bytes=-", 100, K::Whole, 0, 99},          //
                                         RangeCase{"bytes=0-", 0, K::Unsatisfiable, 0, 0},
                                         RangeCase{"bytes=99999999999999999999-", 100, K::Whole, 0, 99}));

}  // namespace
}  // namespace verdane::media
