#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>

#include <gdiplus.h>

#include <gtest/gtest.h>

// What the program's host starts before it makes its window: COM, GDI+ for the pictures and the
// common controls.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ULONG_PTR gdiplusToken = 0;
  const Gdiplus::GdiplusStartupInput gdiplus;
  if (Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplus, nullptr) != Gdiplus::Ok) return 1;
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  const int result = RUN_ALL_TESTS();
  Gdiplus::GdiplusShutdown(gdiplusToken);
  if (SUCCEEDED(com)) ::CoUninitialize();
  return result;
}
