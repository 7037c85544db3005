#pragma once

#include <string>

namespace kelvara::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The machine-wide application-data folder without a trailing separator; empty when unknown.
  virtual std::string commonAppData() const = 0;
};

}  // namespace kelvara::platform
