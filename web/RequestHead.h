#pragma once

#include <cstddef>
#include <string_view>

namespace kelvara::web {

// How much of what a connection sent is its next request, measured before any serving thread
// sees it: a head of lines each ending in CRLF up to an empty one, at most kLongestHead bytes and
// kMostLines lines, then as many bytes as its one Content-Length says, at most kLongestBody. No
// Transfer-Encoding: the page's calls never need one, and two ways to tell a body's end is one
// too many.
class RequestHead {
 public:
  static constexpr std::size_t kLongestHead = 8192;
  static constexpr std::size_t kMostLines = 64;
  static constexpr std::size_t kLongestBody = 4096;

  enum class Verdict {
    Incomplete,   // more to come
    Whole,        // length bytes are one request
    Bad,          // 400
    TooLong,      // 431: the head has too many bytes or lines
    BodyTooLong,  // 413
    Encoded,      // 501: a Transfer-Encoding
  };
  struct Measure {
    Verdict verdict;
    std::size_t length = 0;
    bool operator==(const Measure&) const = default;
  };

  static Measure of(std::string_view sent);
};

}  // namespace kelvara::web
