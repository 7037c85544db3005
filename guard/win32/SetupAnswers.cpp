/*
 * Turns the text given to an installation into two answers and judges whether they set a password,
 * keep the held one or stop the installation.
 */
#include "guard/win32/SetupAnswers.h"

#include "budget/ParentPassword.h"
#include "guard/ParentPasswordSetter.h"

#include <algorithm>

namespace kelvara::guard {

namespace {

// Returns one line and moves the offset past its end: in "1234\r\n60" the first call gives "1234"
// and leaves 6, the second gives "60"; from then on the result is empty.
std::string line(const std::string& text, std::size_t& at) {
  if (at >= text.size()) return "";
  const std::size_t end = std::min(text.find('\n', at), text.size());
  std::string found = text.substr(at, end - at);
  at = end + 1;
  if (!found.empty() && found.back() == '\r') found.pop_back();
  return found;
}

}  // namespace

SetupAnswers SetupAnswers::parse(const std::string& text) {
  SetupAnswers answers;
  std::size_t at = 0;
  answers.password = line(text, at);
  answers.minutes = line(text, at);
  return answers;
}

SetupAnswers::Password SetupAnswers::choose(bool ledgerHoldsPassword) const {
  if (password.empty()) {
    // A budget without a password is an error even when the ledger holds one.
    if (!minutes.empty()) return Password::Invalid;
    return ledgerHoldsPassword ? Password::Keep : Password::Refuse;
  }
  if (!isParentPassword(password)) return Password::Invalid;
  if (!minutes.empty() && !ParentPasswordSetter::isBudgetMinutes(minutes)) return Password::Invalid;
  return Password::Set;
}

void SetupAnswers::forget() {
  std::fill(password.begin(), password.end(), '\0');
  password.clear();
}

}  // namespace kelvara::guard
