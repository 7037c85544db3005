/*
 * Packs text fields into length-prefixed frames and cuts a byte stream back into them. Bytes enter
 * through append in pieces of any size, and next is called until it stops giving Frame, as one
 * piece may complete several. A malformed frame ends the stream for good, since no later boundary
 * can be relied on.
 */
#include "guard/wire/PipeFrames.h"

#include "guard/wire/BusText.h"

namespace kelvara::guard {

namespace {

bool split(std::string_view payload, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t from = 0;
  while (true) {
    const std::size_t end = payload.find('\0', from);
    const std::string_view field = payload.substr(from, end == std::string_view::npos ? end : end - from);
    // Checked before adding, so exactly kMostFields still pass. Empty fields count: "a", NUL, NUL,
    // "b" gives three.
    if (fields.size() == PipeFrames::kMostFields || !isBusText(field)) return false;
    fields.emplace_back(field);
    if (end == std::string_view::npos) return true;
    from = end + 1;
  }
}

}  // namespace

// An empty result means refused. A lone empty field is refused too, as next takes a size of 0 for
// malformed.
std::string PipeFrames::encode(const std::vector<std::string>& fields, std::size_t mostPayload) {
  if (fields.empty() || fields.size() > kMostFields) return {};
  std::string payload;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!isBusText(fields[i])) return {};
    if (i > 0) payload.push_back('\0');
    payload += fields[i];
  }
  if (payload.empty() || payload.size() > mostPayload) return {};
  std::string frame(kHeaderBytes, '\0');
  const auto size = static_cast<std::uint32_t>(payload.size());
  // Low byte first: 300 is 0x012C and goes out as 2C, then 01.
  for (std::size_t i = 0; i < kHeaderBytes; ++i)
    frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return frame + payload;
}

void PipeFrames::append(std::string_view bytes) {
  if (!malformed_) buffer_.append(bytes);
}

PipeFrames::Status PipeFrames::next(std::vector<std::string>& fields) {
  fields.clear();
  if (malformed_) return Status::Malformed;
  if (buffer_.size() < kHeaderBytes) return Status::Incomplete;
  std::uint32_t size = 0;
  for (std::size_t i = 0; i < kHeaderBytes; ++i)
    size |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[i])) << (8 * i);
  // Refused as soon as its length is known: nothing waits for the rest of a frame too long.
  const bool sized = size > 0 && size <= most_;
  if (sized && buffer_.size() < kHeaderBytes + size) return Status::Incomplete;
  if (!sized || !split(std::string_view(buffer_).substr(kHeaderBytes, size), fields)) {
    malformed_ = true;
    buffer_.clear();
    fields.clear();
    return Status::Malformed;
  }
  buffer_.erase(0, kHeaderBytes + size);
  return Status::Frame;
}

}  // namespace kelvara::guard
