#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>

namespace kelvara::guard {

// A log file that never grows past its bound, within a run as at its start: a line that would
// take it past starts it anew, the one before kept beside it as <name>.old (the one older still
// is dropped). The file and its old copy together hold twice the bound at most, whatever a
// caller makes the guard say. Every line is written through at its end.
class SizeBoundLog : public std::streambuf {
 public:
  SizeBoundLog(std::filesystem::path path, std::size_t mostBytes);
  ~SizeBoundLog() override;
  SizeBoundLog(const SizeBoundLog&) = delete;
  SizeBoundLog& operator=(const SizeBoundLog&) = delete;

  bool isOpen() const { return file_.is_open(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void put(const char* text, std::size_t count);
  void writeLine();
  void startAnew();

  std::filesystem::path path_;
  std::size_t most_;
  std::ofstream file_;
  std::size_t size_ = 0;
  std::string line_;  // the line being written
};

}  // namespace kelvara::guard
