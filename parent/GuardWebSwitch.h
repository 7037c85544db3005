#pragma once

#include <cstdio>
#include <iosfwd>

namespace kelvara::parent {

// Turns the phone page's service on (enabled and started) or off, once the guard took the parent
// password. It runs systemctl only as root; anyone else is told what root must run. 0 done, 1 no
// guard answers or systemctl failed, 2 no password came, 3 a wrong password or one too soon after
// it, 4 not root.
int switchWebPage(bool on, std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err);

}  // namespace kelvara::parent
