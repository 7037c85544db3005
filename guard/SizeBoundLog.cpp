#include "guard/SizeBoundLog.h"

#include <system_error>

namespace kelvara::guard {

SizeBoundLog::SizeBoundLog(std::filesystem::path path, std::size_t mostBytes)
    : path_(std::move(path)), most_(mostBytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path_, error);
  if (!error && size >= most_) {
    startAnew();
    return;
  }
  file_.open(path_, std::ios::binary | std::ios::app);
  size_ = error ? 0 : static_cast<std::size_t>(size);
}

SizeBoundLog::~SizeBoundLog() {
  if (!line_.empty()) writeLine();
}

void SizeBoundLog::startAnew() {
  file_.close();
  std::error_code error;
  std::filesystem::rename(path_, path_.string() + ".old", error);
  // Not aside (Windows renames no file another holds open): it starts anew all the same.
  file_.open(path_, std::ios::binary | std::ios::trunc);
  size_ = 0;
}

SizeBoundLog::int_type SizeBoundLog::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  put(&character, 1);
  return c;
}

std::streamsize SizeBoundLog::xsputn(const char* text, std::streamsize count) {
  put(text, static_cast<std::size_t>(count));
  return count;
}

int SizeBoundLog::sync() {
  file_.flush();
  return 0;
}

// Whole lines: one longer than the bound is cut to it.
void SizeBoundLog::put(const char* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (line_.size() < most_) line_.push_back(text[i]);
    if (text[i] == '\n') writeLine();
  }
}

void SizeBoundLog::writeLine() {
  if (line_.size() >= most_ && line_.back() != '\n') line_.back() = '\n';
  if (size_ + line_.size() > most_) startAnew();
  file_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  file_.flush();
  size_ += line_.size();
  line_.clear();
}

}  // namespace kelvara::guard
