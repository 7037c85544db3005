#pragma once

#include "platform/Crypto.h"

namespace kelvara::platform {

// The build's own crypto library (libcrypto on Linux, CNG on Windows), chosen at link time.
const Crypto& systemCrypto();

}  // namespace kelvara::platform
