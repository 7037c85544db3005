#pragma once

#include <cstdint>
#include <functional>

namespace kelvara::platform {

// Message numbers the icon component meets, as Windows defines them.
namespace wm {
inline constexpr std::uint32_t QueryEndSession = 17;
inline constexpr std::uint32_t EndSession = 22;
inline constexpr std::uint32_t MouseMove = 512;
inline constexpr std::uint32_t LButtonDown = 513;
inline constexpr std::uint32_t LButtonUp = 514;
inline constexpr std::uint32_t LButtonDblClk = 515;
inline constexpr std::uint32_t RButtonDown = 516;
inline constexpr std::uint32_t RButtonUp = 517;
inline constexpr std::uint32_t RButtonDblClk = 518;
inline constexpr std::uint32_t MButtonDown = 519;
inline constexpr std::uint32_t MButtonUp = 520;
inline constexpr std::uint32_t MButtonDblClk = 521;
inline constexpr std::uint32_t User = 1024;
}  // namespace wm

// Balloon notifications, sent as the second parameter of the icon's callback message.
namespace nin {
inline constexpr std::uint32_t BalloonShow = wm::User + 2;
inline constexpr std::uint32_t BalloonHide = wm::User + 3;
inline constexpr std::uint32_t BalloonTimeout = wm::User + 4;
inline constexpr std::uint32_t BalloonUserClick = wm::User + 5;
}  // namespace nin

// A message to a window: the handler reads the parameters and sets the result.
struct WindowMessage {
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  std::intptr_t result = 0;
};

using MessageHandler = std::function<void(WindowMessage&)>;

}  // namespace kelvara::platform
