#include "platform/win32/Win32KnownFolders.h"

#include "platform/win32/WideText.h"

#include <shlobj.h>
#include <windows.h>

namespace kelvara::platform {

std::string Win32KnownFolders::commonAppData() const {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)))
    return {};
  std::wstring folder(buffer);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
    folder.pop_back();
  return toUtf8(folder);
}

}  // namespace kelvara::platform
