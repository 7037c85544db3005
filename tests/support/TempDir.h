#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace kelvara::test {

// A fresh folder removed with everything in it at the end of the test. The path is UTF-8 text.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
      const std::string name = "kelvara-test-" + std::to_string(random()) + "-" +
                               std::to_string(stamp % 1000000) + "-" + std::to_string(counter++);
      std::error_code error;
      if (std::filesystem::create_directory(base / name, error)) {
        const std::u8string text = (base / name).u8string();
        path_.assign(text.begin(), text.end());
        folder_ = base / name;
        return;
      }
    }
    throw std::runtime_error("Cannot create a temporary folder");
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path folder_;
};

}  // namespace kelvara::test
