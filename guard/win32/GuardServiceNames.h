#pragma once

#include <windows.h>

namespace kelvara::guard::service_names {

// What the service manager knows the guard by.
inline constexpr const wchar_t* kName = L"kelvara-guard";
inline constexpr const wchar_t* kDisplayName = L"Kelvara guard";
inline constexpr const wchar_t* kExecutable = L"kelvara-guard.exe";
// The only way to stop the guard: a control of its own, which the service's DACL lets only SYSTEM
// and the Administrators send (SERVICE_USER_DEFINED_CONTROL); it accepts no SERVICE_CONTROL_STOP.
inline constexpr DWORD kRemovalControl = 200;
// SYSTEM and the Administrators: everything; interactive users: query only (the configuration,
// the status, the dependents, the DACL itself).
inline constexpr const wchar_t* kServiceSddl =
    L"D:P(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWRC;;;IU)";

}  // namespace kelvara::guard::service_names
