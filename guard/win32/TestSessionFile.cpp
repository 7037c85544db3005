/*
 * Reads the session list from a text file, afresh on each call, so a changed file shows at the
 * next one.
 */
#include "guard/win32/TestSessionFile.h"

#include "platform/win32/WideText.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvara::guard {

std::optional<std::vector<UserSession>> TestSessionFile::sessions() {
  std::vector<UserSession> sessions;
  std::ifstream in(std::filesystem::path(platform::toWide(path_)));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    UserSession session;
    std::string state;
    // A line with fewer than four fields, such as a blank one, is skipped.
    if (fields >> session.id >> session.uid >> session.user >> state) {
      session.active = state == "active";
      sessions.push_back(session);
    }
  }
  return sessions;
}

}  // namespace kelvara::guard
