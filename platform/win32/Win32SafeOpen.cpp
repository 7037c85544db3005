#include "platform/SafeOpen.h"

namespace kelvara::platform {

// SQLite's Windows VFS opens with CreateFileW, which a standard user cannot point at another file
// without a privilege; the store's kind is checked before it is opened instead.
OpenCall safeOpen() {
  return nullptr;
}

}  // namespace kelvara::platform
