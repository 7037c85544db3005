/*
 * Each wrapper adds to its own atomic counter before forwarding, so failed calls count too.
 * kelvara_sync_counts loads the three one after another, so a reading taken while other threads
 * sync may mix moments.
 */
#include "bench/SyncCounter.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

std::atomic<long> fdatasyncCalls{0};
std::atomic<long> fsyncCalls{0};
std::atomic<long> msyncCalls{0};

template <typename Function>
Function next(const char* name) {
  // RTLD_NEXT looks only in the objects after this one; an ordinary lookup could find the wrapper
  // itself and recurse.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int unavailable() {
  errno = ENOSYS;
  return -1;
}

}  // namespace

extern "C" {

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  ++fdatasyncCalls;
  return real != nullptr ? real(fd) : unavailable();
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  ++fsyncCalls;
  return real != nullptr ? real(fd) : unavailable();
}

int msync(void* address, std::size_t length, int flags) {
  static const auto real = next<int (*)(void*, std::size_t, int)>("msync");
  ++msyncCalls;
  return real != nullptr ? real(address, length, flags) : unavailable();
}

KelvaraSyncCounts kelvara_sync_counts() {
  return {fdatasyncCalls.load(), fsyncCalls.load(), msyncCalls.load()};
}
}
