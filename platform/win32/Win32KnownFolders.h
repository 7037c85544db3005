#pragma once

#include "platform/KnownFolders.h"

namespace kelvara::platform {

class Win32KnownFolders : public KnownFolders {
 public:
  // CSIDL_COMMON_APPDATA, usually C:\ProgramData.
  std::string commonAppData() const override;
};

}  // namespace kelvara::platform
