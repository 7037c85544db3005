#pragma once

namespace kelvara::platform {

class Calendar;
class CommandLauncher;
class Crypto;
class ElapsedClock;
class FileSystem;
class GuardChannel;
class KnownFolders;
class NotifyArea;
class Pointer;
class Shell;
class Processes;
class RunKey;

// The operating-system services the shared code uses, provided by the platform layer (or fakes).
struct PlatformServices {
  const KnownFolders& folders;
  FileSystem& files;
  const Calendar& calendar;
  const ElapsedClock& elapsed;
  const Crypto& crypto;
  CommandLauncher& launcher;
  Pointer& pointer;
  Shell& shell;
  NotifyArea& notifyArea;
  RunKey& runKey;
  Processes& processes;
  GuardChannel& guard;
};

}  // namespace kelvara::platform
