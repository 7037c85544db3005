#pragma once

#include <string>

namespace kelvara::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens a document or address with the program the user chose for it; false when none could
  // be started, for example because no program opens documents of its type.
  virtual bool openDocument(const std::string& url) = 0;
};

}  // namespace kelvara::platform
