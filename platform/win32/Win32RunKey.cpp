#include "platform/win32/Win32RunKey.h"

#include "platform/RunKeyError.h"
#include "platform/win32/WideText.h"

#include <windows.h>

namespace kelvara::platform {

namespace {

constexpr const wchar_t* kRunKeyPath = L"SOFTWARE\\Microsoft\\windows\\CurrentVersion\\Run";

// Null when the key is missing or may not be read.
void* openForReading() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

Win32RunKey::~Win32RunKey() {
  close();
}

void Win32RunKey::open() {
  close();
  open_ = true;
  // A missing key is no error: it reads as empty, and a write creates it.
  readKey_ = openForReading();
}

bool Win32RunKey::openForWriting() {
  if (!open_) return false;
  if (writeKey_ != nullptr) return true;
  HKEY key = nullptr;
  // Created when missing: a 64-bit system may not have the 32-bit view's key yet.
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  writeKey_ = key;
  // A key created just now is read from here on too.
  if (readKey_ == nullptr) readKey_ = openForReading();
  return true;
}

std::string Win32RunKey::readString(const std::string& name) {
  if (readKey_ == nullptr) return {};
  const HKEY key = static_cast<HKEY>(readKey_);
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
  if (!openForWriting() ||
      ::RegSetValueExW(static_cast<HKEY>(writeKey_), toWide(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
    throw RunKeyError(RunKeyError::Kind::FailedToSetData, name);
}

void Win32RunKey::deleteValue(const std::string& name) {
  const std::wstring wideName = toWide(name);
  // What is not there needs no right to write.
  if (readKey_ == nullptr || ::RegQueryValueExW(static_cast<HKEY>(readKey_), wideName.c_str(), nullptr,
                                                nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND)
    return;
  if (openForWriting()) ::RegDeleteValueW(static_cast<HKEY>(writeKey_), wideName.c_str());
}

void Win32RunKey::close() {
  for (void** key : {&readKey_, &writeKey_}) {
    if (*key != nullptr) ::RegCloseKey(static_cast<HKEY>(*key));
    *key = nullptr;
  }
  open_ = false;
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
