#include "platform/win32/Win32RunKey.h"

#include "platform/RunKeyError.h"
#include "platform/win32/WideText.h"

#include <windows.h>

namespace kelvara::platform {

namespace {

constexpr const wchar_t* kRunKeyPath = L"SOFTWARE\\Microsoft\\windows\\CurrentVersion\\Run";

}  // namespace

Win32RunKey::~Win32RunKey() {
  close();
}

void Win32RunKey::open() {
  close();
  HKEY key = nullptr;
  // Opened with create: a 64-bit system may not have the 32-bit view's key yet.
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                        nullptr, &key, nullptr) == ERROR_SUCCESS)
    key_ = key;
}

std::string Win32RunKey::readString(const std::string& name) {
  if (key_ == nullptr) return {};
  const HKEY key = static_cast<HKEY>(key_);
  const std::wstring wideName = toWide(name);
  for (;;) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw RunKeyError(RunKeyError::Kind::InvalidDataType, name);
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const LONG result = ::RegQueryValueExW(key, wideName.c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(text.data()), &read);
    if (result == ERROR_MORE_DATA) continue;  // it grew between the two calls
    if (result != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw RunKeyError(RunKeyError::Kind::InvalidDataType, name);
    // The stored terminator, if any, is not part of the text.
    text.resize(read / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
      text.pop_back();
    return unquoted(toUtf8(text));
  }
}

void Win32RunKey::writeString(const std::string& name, const std::string& value) {
  const std::wstring text = toWide(quoted(value));
  if (key_ == nullptr ||
      ::RegSetValueExW(static_cast<HKEY>(key_), toWide(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
    throw RunKeyError(RunKeyError::Kind::FailedToSetData, name);
}

void Win32RunKey::deleteValue(const std::string& name) {
  if (key_ != nullptr) ::RegDeleteValueW(static_cast<HKEY>(key_), toWide(name).c_str());
}

void Win32RunKey::close() {
  if (key_ != nullptr) ::RegCloseKey(static_cast<HKEY>(key_));
  key_ = nullptr;
}

std::string Win32RunKey::quoted(const std::string& path) {
  if (path.find(' ') == std::string::npos || (path.size() >= 2 && path.front() == '"' && path.back() == '"'))
    return path;
  return '"' + path + '"';
}

std::string Win32RunKey::unquoted(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace kelvara::platform
