#include "web/RequestHead.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara::web {
namespace {

using Verdict = RequestHead::Verdict;

std::string lines(std::size_t count, std::size_t each = 20) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += "X-" + std::to_string(i) + ": " + std::string(each, 'x') + "\r\n";
  return text;
}

RequestHead::Measure whole(const std::string& request) {
  return {Verdict::Whole, request.size()};
}

TEST(RequestHeadTest, AWholeRequestIsItsHeadAndItsBody) {
  const std::string most = "GET / HTTP/1.1\r\n" + lines(RequestHead::kMostLines - 1) + "\r\n";
  const std::string longest = "POST / HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'x');
  const std::string get = "GET /api/today HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string post =
      "POST /api/give HTTP/1.1\r\nHost: a\r\ncontent-LENGTH:  14 \r\n\r\n{\"minutes\":15}";
  const struct {
    const char* what;
    std::string sent;
    RequestHead::Measure measure;
  } cases[] = {
      {"nothing yet", "", {Verdict::Incomplete}},
      {"half a head", "GET / HTTP/1.1\r\nHost:", {Verdict::Incomplete}},
      {"a head without its end", "GET / HTTP/1.1\r\nHost: a\r\n", {Verdict::Incomplete}},
      {"a whole GET", get, whole(get)},
      {"and the next one behind it", get + get, {Verdict::Whole, get.size()}},
      {"a POST without all its body", post.substr(0, post.size() - 1), {Verdict::Incomplete}},
      {"a whole POST", post, whole(post)},
      {"the longest body", longest, whole(longest)},
      {"a body too long", "POST / HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", {Verdict::BodyTooLong}},
      {"a length beyond any number",
       "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       {Verdict::BodyTooLong}},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", {Verdict::Bad}},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\nx", {Verdict::Bad}},
      {"a signed length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", {Verdict::Bad}},
      {"an empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", {Verdict::Bad}},
      {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", {Verdict::Encoded}},
      {"a line ending in LF alone", "GET / HTTP/1.1\nHost: a\r\n\r\n", {Verdict::Bad}},
      {"a header with no colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", {Verdict::Bad}},
      {"no request line", "\r\nGET / HTTP/1.1\r\n\r\n", {Verdict::Bad}},
      {"the most lines", most, whole(most)},
      {"a line too many", "GET / HTTP/1.1\r\n" + lines(RequestHead::kMostLines) + "\r\n", {Verdict::TooLong}},
      {"lines without end, unfinished",
       "GET / HTTP/1.1\r\n" + lines(RequestHead::kMostLines) + "X-a: b",
       {Verdict::TooLong}},
      {"a head too long", "GET / HTTP/1.1\r\n" + lines(10, 1000) + "\r\n", {Verdict::TooLong}},
      {"a head too long, unfinished", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'x'), {Verdict::TooLong}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    EXPECT_EQ(RequestHead::of(testCase.sent), testCase.measure);
  }
}

}  // namespace
}  // namespace kelvara::web
