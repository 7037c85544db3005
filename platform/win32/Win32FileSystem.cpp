/*
 * Answers questions about paths and changes files through the Win32 API, widening the path text
 * for each call. Failures surface as false, as a file kind or not at all; the error code itself is
 * not passed on. Removing and sharing a file each open a handle first and check the attributes
 * through it, so the check and the change concern the same file even if its name is reassigned
 * meanwhile.
 */
#include "platform/win32/Win32FileSystem.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <aclapi.h>

#include <filesystem>
#include <system_error>

namespace kelvara::platform {

// Folders count too, and a failed query reads as absent; kindOf tells the two apart.
bool Win32FileSystem::exists(const std::string& path) const {
  return ::GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Win32FileSystem::createDirectories(const std::string& path) {
  std::error_code error;
  // The error_code overload reports a failed creation there instead of throwing, and the code is
  // dropped: a caller that needs the folder has to look for it afterwards.
  std::filesystem::create_directories(std::filesystem::path(toWide(path)), error);
}

void Win32FileSystem::setHidden(const std::string& path) {
  ::SetFileAttributesW(toWide(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
}

// Through the file's own handle, opened without following a reparse point: the name looked at
// is the one deleted, and a link goes as itself. A folder stays, as DeleteFileW leaves it.
bool Win32FileSystem::removeFile(const std::string& path) {
  const HANDLE file =
      ::CreateFileW(toWide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  FILE_DISPOSITION_INFO disposition{TRUE};
  // The chain stops at the first failure, so a folder or read-only file is refused before it is
  // marked. The file goes when its last handle closes; true can come back while another program
  // still holds it open.
  const bool removed =
      ::GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0 &&
      ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  ::CloseHandle(file);
  return removed;
}

FileKind Win32FileSystem::kindOf(const std::string& path) const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    // Only these two errors count as absence. Denied access, for one, gives Other, so it is not
    // mistaken for a free name.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileKind::Missing
                                                                          : FileKind::Other;
  }
  if ((data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
    return FileKind::Other;
  // Both halves must be zero: a file of exactly 4 GiB has a low half of 0 and a high half of 1.
  return data.nFileSizeHigh == 0 && data.nFileSizeLow == 0 ? FileKind::Empty : FileKind::Regular;
}

// Fails across volumes too, as MOVEFILE_COPY_ALLOWED is not given.
bool Win32FileSystem::moveWithoutReplacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  return ::MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

void Win32FileSystem::shareWithAllUsers(const std::string& path) {
  // A reparse point is not followed: the grant lands on our own file or nowhere. The attributes
  // GetFileInformationByHandle reads need FILE_READ_ATTRIBUTES on the handle; Wine does not check.
  const HANDLE file = ::CreateFileW(toWide(path).c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION information{};
  PACL currentAcl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  BYTE usersSid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof usersSid;
  if (::GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      ::CreateWellKnownSid(WinBuiltinUsersSid, nullptr, usersSid, &sidSize) &&
      ::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &currentAcl,
                        nullptr, &descriptor) == ERROR_SUCCESS) {
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
    // GRANT_ACCESS adds to the rights the group already has, where SET_ACCESS would replace them;
    // the entries of other accounts are carried over from currentAcl.
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(usersSid);
    PACL sharedAcl = nullptr;
    if (::SetEntriesInAclW(1, &access, currentAcl, &sharedAcl) == ERROR_SUCCESS) {
      ::SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, sharedAcl,
                        nullptr);
      ::LocalFree(sharedAcl);
    }
  }
  // currentAcl points into this block, so it is released only after the merge, and once.
  if (descriptor != nullptr) ::LocalFree(descriptor);
  ::CloseHandle(file);
}

}  // namespace kelvara::platform
