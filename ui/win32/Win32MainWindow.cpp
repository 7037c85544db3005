/*
 * Builds a window without a system frame: logo and title at the top, three pages stacked in one
 * place with one shown at a time, and a tab bar at the bottom. The constructor creates the window,
 * then the controls, and only then calls applyScale(), whose layout() needs them all to exist. A
 * DPI change runs applyScale() again, which goes from theme to window size, backdrop and control
 * positions, each step building on the one before. showPage() and WM_ACTIVATE look after the
 * keyboard focus, so that it is not left on a hidden page and returns to the field last used.
 */
#include "ui/win32/Win32MainWindow.h"

#include "platform/win32/SizedIcon.h"
#include "platform/win32/WideText.h"
#include "ui/MainWindowTexts.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kelvara::win32 {

namespace texts = ui::texts;

namespace {

constexpr const wchar_t* kClassName = L"KelvaraMainWindow";
constexpr const wchar_t* kMainIcon = L"MAINICON";
// Sizes and positions are in unscaled units; the theme turns them into pixels.
constexpr int kClientWidth = 414;
constexpr int kClientHeight = 682;
constexpr int kTopHeight = 50;
constexpr int kTabHeight = 36;
// 682 - 50 - 36 = 596 units remain for a page.
constexpr int kPageHeight = kClientHeight - kTopHeight - kTabHeight;
// Fields line up with the budget pop-up, which is 83 narrower than the window.
constexpr int kFieldLeft = 42;
// 414 - 2 * 42 = 330 units.
constexpr int kFieldWidth = kClientWidth - 2 * kFieldLeft;
constexpr int kSideMargin = 18;
constexpr int kCornerRadius = 18;
constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED, Windows 8.1 and later
// SC_MOVE with the caption's hit-test code: the system drags the window with the mouse.
constexpr WPARAM kDragMove = 0xF012;

LabelLook caption() {
  return {15, colours::kSecondary, DT_LEFT | DT_VCENTER | DT_SINGLELINE, false, false};
}

// Counts the ancestor itself too, which IsChild does not. A null window, which GetFocus may
// return, lies in none.
bool contains(HWND ancestor, HWND window) {
  return window != nullptr && (window == ancestor || ::IsChild(ancestor, window));
}

}  // namespace

Win32MainWindow::Win32MainWindow() : backdrop_(L"BACKGROUND", colours::kSky), logo_(L"LOGO") {
  // A WS_POPUP window has no caption, so startMove() does the dragging. WS_EX_APPWINDOW gives it a
  // task bar button all the same, and WS_EX_CONTROLPARENT lets the Tab key reach the controls
  // inside.
  createOwn(kClassName, 0, WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_CONTROLPARENT,
            nullptr, platform::toWide(texts::kCaption).c_str());
  if (handle() == nullptr) throw std::runtime_error("The main window could not be created");
  // Its own icon on the task bar and in Alt+Tab, drawn at each size rather than scaled.
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  for (const auto& [kind, size] :
       {std::pair{ICON_BIG, platform::IconSize::Large}, std::pair{ICON_SMALL, platform::IconSize::Small}})
    ::SendMessageW(handle(), WM_SETICON, kind,
                   reinterpret_cast<LPARAM>(platform::loadSizedIcon(instance, kMainIcon, size)));
  createControls();
  dialogs_.setOwner(handle());
  popupMenu1_.setOwnerWindow(handle());
  applyScale(Win32Theme::dpiOf(handle()), nullptr);
  tabs_->setActiveTab(0);
}

Win32MainWindow::~Win32MainWindow() = default;

// Creates the controls without bounds, which layout() sets later. The controls of a page are
// children of its window, so they are shown and hidden with it, yet they take the window's
// backdrop as their surface.
void Win32MainWindow::createControls() {
  const HWND window = handle();
  imageLogo_ = std::make_unique<Win32Label>(window, backdrop_, theme_, "", LabelLook{.handCursor = true});
  imageLogo_->setPicture(&logo_, 40, 40);
  textTitle_ = std::make_unique<Win32Label>(
      window, backdrop_, theme_, texts::Text_title,
      LabelLook{20, colours::kMain, DT_CENTER | DT_VCENTER | DT_SINGLELINE, true, false});
  for (auto& page : pages_)
    page = std::make_unique<Win32Panel>(window, backdrop_);
  tabs_ = std::make_unique<Win32TabBar>(
      window, backdrop_, theme_, std::vector<std::string>{texts::TabItem1, texts::TabItem2, texts::TabItem4},
      16);
  // The tab's index is the page's index: 0 for the countdown, 1 for the settings, 2 for the help.
  tabs_->setOnChange([this] { showPage(tabs_->activeTab()); });

  const HWND countdown = pages_[0]->handle();
  list1_1_ = std::make_unique<Win32Label>(countdown, backdrop_, theme_, texts::List1_1, caption());
  textTime_ =
      std::make_unique<Win32Label>(countdown, backdrop_, theme_, texts::Text_time,
                                   LabelLook{100, colours::kMain, DT_CENTER | DT_VCENTER | DT_SINGLELINE});
  editCode_ = std::make_unique<Win32Edit>(countdown, backdrop_, theme_, EditKind::Password,
                                          texts::kPasswordLength, 16, texts::Edit_code_prompt);
  // The button is a child of the field and has the field as its surface, so
  // Win32Edit::paintBehind() draws its ground. The field must therefore exist first.
  editCodeButton_ = std::make_unique<Win32Button>(editCode_->handle(), *editCode_, theme_,
                                                  texts::Edit_code_Button, ButtonLook::Embedded, 15);
  editCode_->setEmbeddedButton(editCodeButton_.get());
  buttonBegin_ = std::make_unique<Win32Button>(countdown, backdrop_, theme_, texts::Button_begin,
                                               ButtonLook::Primary, 17);
  textAttention_ =
      std::make_unique<Win32Label>(countdown, backdrop_, theme_, texts::Text_attention,
                                   LabelLook{15, colours::kSecondary, DT_LEFT | DT_VCENTER | DT_WORDBREAK});

  const HWND settings = pages_[1]->handle();
  editCodeSet_ = std::make_unique<Win32Edit>(settings, backdrop_, theme_, EditKind::Password,
                                             texts::kPasswordLength, 16, texts::Edit_code_set_prompt);
  list2_2_ = std::make_unique<Win32Label>(settings, backdrop_, theme_, texts::List2_2, caption());
  editTime_ =
      std::make_unique<Win32Edit>(settings, backdrop_, theme_, EditKind::Display, texts::kBudgetLength, 100);
  editTime_->setText(texts::Edit_time);
  editTimeButton_ = std::make_unique<Win32Button>(editTime_->handle(), *editTime_, theme_,
                                                  texts::Edit_time_Button, ButtonLook::Arrow, 16);
  editTime_->setEmbeddedButton(editTimeButton_.get());
  // The budget, both new code fields and the save button start disabled; of the inputs on this
  // page, only editCodeSet_ accepts typing at first.
  editTime_->setEnabled(false);
  popupMenu_ = std::make_unique<Win32Popup>(window, editTime_->handle(), theme_, 355, 50, -1);
  // Item i shows ListBox_menu[i], so that list needs at least as many texts as budgetItems_ has
  // places.
  for (std::size_t i = 0; i < budgetItems_.size(); ++i) {
    budgetItems_[i] = std::make_unique<Win32Button>(popupMenu_->handle(), *popupMenu_, theme_,
                                                    texts::ListBox_menu[i], ButtonLook::ListItem, 40);
    popupMenu_->addItem(*budgetItems_[i]);
  }
  list2_4_ = std::make_unique<Win32Label>(settings, backdrop_, theme_, texts::List2_4, caption());
  editCodeNew1_ = std::make_unique<Win32Edit>(settings, backdrop_, theme_, EditKind::Password,
                                              texts::kPasswordLength, 16, texts::Edit_code_new1_prompt);
  editCodeNew1_->setEnabled(false);
  editCodeNew2_ = std::make_unique<Win32Edit>(settings, backdrop_, theme_, EditKind::Password,
                                              texts::kPasswordLength, 16, texts::Edit_code_new2_prompt);
  editCodeNew2_->setEnabled(false);
  buttonSave_ =
      std::make_unique<Win32Button>(settings, backdrop_, theme_, texts::Button_save, ButtonLook::Primary, 17);
  buttonSave_->setEnabled(false);

  const HWND help = pages_[2]->handle();
  memo1_ = std::make_unique<Win32Label>(help, backdrop_, theme_, "",
                                        LabelLook{15, colours::kSecondary, DT_LEFT | DT_TOP | DT_WORDBREAK});
  buttonMoresoft_ =
      std::make_unique<Win32Button>(help, backdrop_, theme_, texts::Button_moresoft, ButtonLook::Outline, 15);
}

// Of the suggested rectangle only the corner is used, since the size follows from the units. A
// null rectangle means the first placing, which centres the window.
void Win32MainWindow::applyScale(int dpi, const RECT* suggested) {
  // Comes first because the pixel sizes below are worked out from it.
  theme_.setDpi(dpi);
  const int width = theme_.px(kClientWidth);
  const int height = theme_.px(kClientHeight);
  if (suggested != nullptr) {
    ::SetWindowPos(handle(), nullptr, suggested->left, suggested->top, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    // Centred in the primary monitor's work area when first shown.
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // On a screen too small for it, the title stays on the screen, where it can be dragged.
    const int left = std::max(work.left, work.left + (work.right - work.left - width) / 2);
    // In a work area 1040 high from 0, a window of 682 gets (1040 - 682) / 2 = 179. In one 600
    // high the sum gives -41, and max() puts it at 0 instead.
    const int top = std::max(work.top, work.top + (work.bottom - work.top - height) / 2);
    ::SetWindowPos(handle(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // CreateRoundRectRgn takes the corner ellipse's full width and height, so the radius of 18 units
  // is doubled. After SetWindowRgn the region belongs to the system and must not be deleted here.
  const int diameter = theme_.px(kCornerRadius) * 2;
  ::SetWindowRgn(handle(), ::CreateRoundRectRgn(0, 0, width + 1, height + 1, diameter, diameter), TRUE);
  // Rendered before the controls are redrawn, as they take their background from it.
  backdrop_.render(handle());
  layout();
  // Every control, too: the system keeps what they showed at the old scale, moved and cut.
  ::RedrawWindow(handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32MainWindow::layout() {
  const Win32Theme& t = theme_;
  imageLogo_->setBounds(t.rect(0, 0, kTopHeight, kTopHeight));
  // The title is centred in the window: the logo's width is kept free on the right too.
  textTitle_->setBounds(t.rect(kTopHeight, 0, kClientWidth - 2 * kTopHeight, kTopHeight));
  for (auto& page : pages_)
    page->setBounds(t.rect(0, kTopHeight, kClientWidth, kPageHeight));
  tabs_->setBounds(t.rect(0, kClientHeight - kTabHeight, kClientWidth, kTabHeight));

  // From here on, positions are relative to the page, not the window. Rows are 8 units apart: the
  // caption ends at 50, the time runs from 58 to 258, and the code field starts at 266.
  list1_1_->setBounds(t.rect(kFieldLeft, 0, kFieldWidth, 50));
  textTime_->setBounds(t.rect(kFieldLeft, 58, kFieldWidth, 200));
  editCode_->setBounds(t.rect(kFieldLeft, 266, kFieldWidth, 44));
  buttonBegin_->setBounds(t.rect(kFieldLeft, 318, kFieldWidth, 44));
  // Tied to the bottom of the page: 596 - 50 = 546.
  textAttention_->setBounds(t.rect(kSideMargin, kPageHeight - 50, kClientWidth - 2 * kSideMargin, 50));

  // The same gap of 8 holds here: 12 + 44 + 8 = 64, then 64 + 40 + 8 = 112. A change to one height
  // moves all the rows below it.
  editCodeSet_->setBounds(t.rect(kFieldLeft, 12, kFieldWidth, 44));
  list2_2_->setBounds(t.rect(kFieldLeft, 64, kFieldWidth, 40));
  editTime_->setBounds(t.rect(kFieldLeft, 112, kFieldWidth, 150));
  list2_4_->setBounds(t.rect(kFieldLeft, 270, kFieldWidth, 40));
  editCodeNew1_->setBounds(t.rect(kFieldLeft, 318, kFieldWidth, 44));
  editCodeNew2_->setBounds(t.rect(kFieldLeft, 370, kFieldWidth, 44));
  buttonSave_->setBounds(t.rect(kFieldLeft, 422, kFieldWidth, 44));

  // The text ends at 12 + 524 = 536 and the button at 544 + 44 = 588, which leaves 8 of the page's
  // 596 units.
  memo1_->setBounds(t.rect(kFieldLeft, 12, kFieldWidth, 524));
  buttonMoresoft_->setBounds(t.rect(kFieldLeft, 544, kFieldWidth, 44));
  // Placed for the old scale: the next click opens it again at the new one.
  popupMenu_->close();
}

// Shows the page at index and hides the others; an index outside the pages hides them all. Focus
// taken from a hidden page goes to the window itself, which a password field reports as focusLost,
// since the root window stays the same.
void Win32MainWindow::showPage(int index) {
  const HWND focus = ::GetFocus();
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const bool shown = static_cast<int>(i) == index;
    // A hidden control keeps the keyboard focus unless it is taken away.
    if (!shown && contains(pages_[i]->handle(), focus)) ::SetFocus(handle());
    pages_[i]->setVisible(shown);
  }
}

// In unscaled units, not in the pixels of the current DPI.
int Win32MainWindow::width() const {
  return kClientWidth;
}

void Win32MainWindow::showWindow() {
  // SW_SHOW alone would leave a minimised window minimised.
  if (::IsIconic(handle())) ::ShowWindow(handle(), SW_RESTORE);
  ::ShowWindow(handle(), SW_SHOW);
  ::SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  ::SetForegroundWindow(handle());
}

void Win32MainWindow::hideWindow() {
  // Closed first, so that the list is not still open when the window is shown again.
  popupMenu_->close();
  ::ShowWindow(handle(), SW_HIDE);
}

// Lets the system drag the window as if by a caption. The mouse capture is released first because
// the system's move needs it, and SendMessageW returns only when the move is over.
void Win32MainWindow::startMove() {
  // The system's move follows the left button and ends at its release: begun with another
  // button, it would keep the window on the pointer until the next left click.
  if (::GetKeyState(VK_LBUTTON) >= 0) return;
  ::ReleaseCapture();
  ::SendMessageW(handle(), WM_SYSCOMMAND, kDragMove, 0);
}

// Throws std::bad_cast if the control is not a Win32Button.
Win32Button& Win32MainWindow::button(ui::ButtonControl& control) {
  return dynamic_cast<Win32Button&>(control);
}

bool Win32MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    // Only the backdrop is drawn, and WS_CLIPCHILDREN keeps it off the controls. BeginPaint also
    // marks the area as painted; without it WM_PAINT would keep coming.
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      const HDC dc = ::BeginPaint(handle(), &paint);
      backdrop_.paintBehind(dc, handle(), paint.rcPaint);
      ::EndPaint(handle(), &paint);
      return true;
    }
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_ACTIVATE:
      // The focused field keeps the focus while a message box or the budget list is up.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        // The window itself is not remembered, so a field saved earlier stays saved.
        if (contains(handle(), focus) && focus != handle()) savedFocus_ = focus;
        return false;
      }
      // IsWindowVisible is false if a parent is hidden, so a field on a page no longer shown is
      // passed over. The message then counts as handled, because the default handling would move
      // the focus to the window itself.
      if (savedFocus_ != nullptr && ::IsChild(handle(), savedFocus_) && ::IsWindowVisible(savedFocus_)) {
        ::SetFocus(savedFocus_);
        return true;
      }
      return false;
    case kDpiChanged:
      // The high word of wParam holds the new DPI, and lParam points to the rectangle the system
      // suggests for it.
      applyScale(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return true;
    // The program's message loop ends with this window.
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return true;
    default:
      return false;
  }
}

}  // namespace kelvara::win32
