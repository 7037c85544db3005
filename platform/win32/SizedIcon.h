#pragma once

#include <windows.h>

namespace kelvara::platform {

// The system's sizes for icons: large for Alt+Tab, small for captions, the task bar and the
// notification area.
enum class IconSize { Large, Small };

// An icon resource drawn at the system's size for it instead of scaled from another; null when
// the module has none by that name. A null module means the system's own icons (IDI_...). The
// icon is shared and never destroyed.
HICON loadSizedIcon(HINSTANCE module, const wchar_t* name, IconSize size);

}  // namespace kelvara::platform
