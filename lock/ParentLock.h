#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvara {

namespace platform {
class GuardChannel;
}

class CountdownClock;
class ParentLockControls;
class PasswordHash;
class SettingsStore;

// What only the parent may do: pause the count, and change the budget and the password. Anyone
// may resume.
class ParentLock {
 public:
  // The tray icon's hint while the count is paused.
  static constexpr const char* kPausedHint = "Kelvara已暂停";

  ParentLock(ParentLockControls& view, SettingsStore& store, CountdownClock& clock,
             const PasswordHash& passwordHash, platform::GuardChannel& guard,
             std::function<void(const std::string&)> statusText);

  void Edit_code_ButtonClick();
  void Edit_codeKeyUp(int key);
  void Button_beginClick();
  void Edit_code_setChange();
  void Edit_code_setKeyUp(int key);
  void Edit_time_ButtonClick();
  void ListBox_menuItemClick(int index);
  void Edit_code_new1KeyUp(int key);
  void Button_saveClick();

 private:
  // Against the local hash, or by the guard when the store's Code is a guard's token.
  bool matchesParentPassword(const std::string& typed);
  void forgetLastCheck();
  void setSettingsUnlocked(bool unlocked);

  ParentLockControls& view_;
  SettingsStore& store_;
  CountdownClock& clock_;
  const PasswordHash& passwordHash_;
  platform::GuardChannel& guard_;
  std::function<void(const std::string&)> statusText_;
  // The unlock check runs several times for one action; one slow verification, or one question
  // to the guard, serves them all. Only an answer about the password itself is kept.
  std::string lastTyped_;
  std::string lastCode_;
  bool lastMatched_ = false;
  bool lastDefinite_ = false;
  // The guard's wait when the latest check came too soon after wrong ones.
  std::optional<int> tooSoonSeconds_;
};

}  // namespace kelvara
