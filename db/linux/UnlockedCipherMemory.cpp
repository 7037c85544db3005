// SQLCipher 3.4 locks every buffer it allocates into RAM (mlock on malloc, munlock on free) and,
// unlike later releases, has no setting to turn that off (cipher_memory_security). The locking
// keeps key material out of swap; the only key here is derived from the build's store password,
// which anyone can read in the build settings and the program file, so it protects nothing, and
// each open of the store paid about twenty lock and unlock calls, each splitting and merging the
// heap's mapping. Defined in the program, these two replace the C library's for the libraries
// it loads; of those, only SQLCipher locks memory in use (OpenSSL's and libgcrypt's secure heaps
// are never set up here). The buffers are still wiped before they are freed.

#include <sys/mman.h>

#include <cstddef>

extern "C" {

int mlock(const void* /*address*/, std::size_t /*length*/) noexcept {
  return 0;
}

int munlock(const void* /*address*/, std::size_t /*length*/) noexcept {
  return 0;
}

}  // extern "C"
