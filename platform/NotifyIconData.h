#pragma once

#include <cstdint>
#include <string>

namespace kelvara::platform {

// Opaque values of the platform layer; 0 is none.
using WindowHandle = std::uintptr_t;
using IconHandle = std::uintptr_t;

// Bits of NotifyIconData::flags: which members a call carries.
namespace nif {
inline constexpr std::uint32_t Message = 1;
inline constexpr std::uint32_t Icon = 2;
inline constexpr std::uint32_t Tip = 4;
inline constexpr std::uint32_t Info = 16;
}  // namespace nif

// Limits of the Windows record's texts, in UTF-16 code units without the terminator.
inline constexpr std::size_t kTipLength = 127;
inline constexpr std::size_t kInfoLength = 255;
inline constexpr std::size_t kInfoTitleLength = 63;

// The shell's notify-icon record (NOTIFYICONDATAW), as far as the icon component uses it.
// Texts are UTF-8, already cut to the limits above.
struct NotifyIconData {
  std::uint32_t size = 0;  // of the Windows structure, which the shell checks
  WindowHandle window = 0;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t callbackMessage = 0;
  IconHandle icon = 0;
  std::string tip;
  std::string info;       // balloon text
  std::string infoTitle;  // balloon title
  std::uint32_t timeout = 0;
  std::uint32_t infoFlags = 0;

  bool operator==(const NotifyIconData&) const = default;
};

}  // namespace kelvara::platform
