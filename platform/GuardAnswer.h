#pragma once

namespace kelvara::platform {

// The guard's answer to a password check. Only Accepted and WrongPassword say anything about the
// password: TooSoon (a try too soon after a wrong one) and NoGuard (none on the bus, or none that
// answered in time) are worth asking again.
enum class GuardAnswer { Accepted, WrongPassword, TooSoon, NoGuard };

}  // namespace kelvara::platform
