/*
 * Starts COM, GDI+ and the common controls, then builds the main window with its form, runs the
 * message loop and takes everything down again. createMainWindow() must come before
 * runMessageLoop(), which uses the form once the loop has ended. The form works on the window, so
 * it always goes first.
 */
#include "ui/win32/Win32ApplicationHost.h"

#include "ui/MainWindowTexts.h"
#include "ui/TForm_Main.h"
#include "ui/win32/Win32MainWindow.h"

#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>

#include <gdiplus.h>

#include <iostream>

namespace kelvara::win32 {

Win32ApplicationHost::ApplicationWindow::ApplicationWindow() {
  createOwn(L"KelvaraApplication", 0, WS_POPUP, WS_EX_TOOLWINDOW, nullptr, L"Kelvara");
}

Win32ApplicationHost::Win32ApplicationHost(InstallationSettings settings) : settings_(std::move(settings)) {
  // The shell's "open" runs through COM; pictures are drawn with GDI+.
  comInitialised_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  Gdiplus::GdiplusStartupInput gdiplus;
  // A zero token records that GDI+ did not start, and the destructor then skips the shutdown.
  if (Gdiplus::GdiplusStartup(&gdiplusToken_, &gdiplus, nullptr) != Gdiplus::Ok) gdiplusToken_ = 0;
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  startupDialogs_.setOwner(applicationWindow_.handle());
}

Win32ApplicationHost::~Win32ApplicationHost() {
  // Reset by hand, as members would otherwise be destroyed only after this body, when GDI+ and COM
  // are already shut down.
  form_.reset();
  window_.reset();
  if (gdiplusToken_ != 0) Gdiplus::GdiplusShutdown(gdiplusToken_);
  if (comInitialised_) ::CoUninitialize();
}

void Win32ApplicationHost::hideApplicationWindow() {
  // The first ShowWindow of a process follows how its starter asked it to show; spent here, it
  // cannot hide or minimise the main window.
  ::ShowWindow(applicationWindow_.handle(), SW_HIDE);
}

void Win32ApplicationHost::createMainWindow() {
  window_ = std::make_unique<Win32MainWindow>();
  const platform::PlatformServices services{folders_, files_, calendar_,   elapsed_, crypto_,    launcher_,
                                            pointer_, shell_, notifyArea_, runKey_,  processes_, guard_};
  form_ = std::make_unique<ui::TForm_Main>(*window_, services, settings_, std::cerr);
  notifyArea_.setMainWindow(reinterpret_cast<platform::WindowHandle>(window_->handle()));
  form_->FormCreate();
}

int Win32ApplicationHost::runMessageLoop() {
  MSG message{};
  BOOL received = FALSE;
  // GetMessage returns 0 for WM_QUIT but -1 for an error, which a plain test for truth would take
  // for a message.
  while ((received = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (received == -1) break;
    platform::Win32MessagePump::dispatch(message);
  }
  // FormDestroy runs while the form and its window both still exist.
  form_->errorReport().guard([this] { form_->FormDestroy(); });
  form_.reset();
  window_.reset();
  return received == -1 ? 1 : static_cast<int>(message.wParam);
}

// Needs no main window, as the box belongs to the application window made in the constructor.
void Win32ApplicationHost::reportStartupError(const std::string& message) {
  std::cerr << "Kelvara: " << message << std::endl;
  startupDialogs_.showMessage(message, ui::texts::kCaption, ui::MessageKind::Error);
}

}  // namespace kelvara::win32
