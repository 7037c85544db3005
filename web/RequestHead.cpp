#include "web/RequestHead.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace kelvara::web {

namespace {

bool named(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
    return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
  });
}

std::string_view valueOf(std::string_view line) {
  std::string_view value = line.substr(line.find(':') + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

}  // namespace

RequestHead::Measure RequestHead::of(std::string_view sent) {
  std::size_t from = 0;
  std::size_t lines = 0;
  bool sized = false;
  std::size_t body = 0;
  for (;;) {
    const std::size_t end = sent.find('\n', from);
    if (end == std::string_view::npos) {
      if (sent.size() > kLongestHead || lines >= kMostLines) return {Verdict::TooLong};
      return {Verdict::Incomplete};
    }
    if (end + 1 > kLongestHead) return {Verdict::TooLong};
    if (end == from || sent[end - 1] != '\r') return {Verdict::Bad};
    const std::string_view line = sent.substr(from, end - 1 - from);
    from = end + 1;
    if (line.empty()) {
      if (lines == 0) return {Verdict::Bad};
      break;
    }
    if (++lines > kMostLines) return {Verdict::TooLong};
    if (lines == 1) continue;  // the request line, which the server reads
    if (line.find(':') == std::string_view::npos) return {Verdict::Bad};
    if (named(line, "transfer-encoding")) return {Verdict::Encoded};
    if (!named(line, "content-length")) continue;
    const std::string_view value = valueOf(line);
    std::size_t length = 0;
    const auto [at, fault] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (sized || value.empty() || fault == std::errc::invalid_argument || at != value.data() + value.size())
      return {Verdict::Bad};
    if (fault == std::errc::result_out_of_range || length > kLongestBody) return {Verdict::BodyTooLong};
    sized = true;
    body = length;
  }
  if (sent.size() - from < body) return {Verdict::Incomplete};
  return {Verdict::Whole, from + body};
}

}  // namespace kelvara::web
