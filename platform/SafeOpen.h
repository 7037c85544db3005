#pragma once

namespace kelvara::platform {

// The system call SQLite opens its files with, as its VFS takes it.
using OpenCall = int (*)(const char* path, int flags, int mode);

// An opener for the store's shared folder, where any user may plant a link: it never follows a
// symbolic link at the last name, and opens for writing only a regular file. Null where the
// system's SQLite VFS has no such call to replace (Windows).
OpenCall safeOpen();

}  // namespace kelvara::platform
