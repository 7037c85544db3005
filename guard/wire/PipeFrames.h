#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::guard {

// The guard pipe's framing, the same at both ends: a frame is a 32-bit little-endian length and
// that many bytes of fields, each text as the bus takes it (isBusText), apart by NUL. A call's frame
// is small: the longest a password, a budget and a new password need; an answer's may hold the
// guard's status text. What arrives is read frame by frame; the first frame that is not one (too
// long, empty, not text, too many fields) ends the reading for good, and the connection with it.
class PipeFrames {
 public:
  static constexpr std::size_t kHeaderBytes = 4;
  static constexpr std::size_t kMostPayload = 4096;
  static constexpr std::size_t kMostAnswerPayload = 65536;
  static constexpr std::size_t kMostFields = 8;

  // mostPayload: kMostPayload where calls arrive, kMostAnswerPayload where answers do.
  explicit PipeFrames(std::size_t mostPayload = kMostPayload) : most_(mostPayload) {}

  // The frame of these fields; empty when it would be no frame the other end takes.
  static std::string encode(const std::vector<std::string>& fields, std::size_t mostPayload = kMostPayload);

  enum class Status { Incomplete, Frame, Malformed };
  // Bytes as they arrive.
  void append(std::string_view bytes);
  // The next whole frame's fields, when there is one.
  Status next(std::vector<std::string>& fields);
  // Bytes taken and not yet read as a frame.
  std::size_t pending() const { return buffer_.size(); }

 private:
  std::size_t most_;
  std::string buffer_;
  bool malformed_ = false;
};

}  // namespace kelvara::guard
