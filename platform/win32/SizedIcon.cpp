#include "platform/win32/SizedIcon.h"

namespace kelvara::platform {

HICON loadSizedIcon(HINSTANCE module, const wchar_t* name, IconSize size) {
  const bool large = size == IconSize::Large;
  return static_cast<HICON>(::LoadImageW(module, name, IMAGE_ICON,
                                         ::GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON),
                                         ::GetSystemMetrics(large ? SM_CYICON : SM_CYSMICON), LR_SHARED));
}

}  // namespace kelvara::platform
