#!/usr/bin/env bash
# Builds SQLCipher for Windows from Debian's source packages, since Debian ships no MinGW SQLite:
# the SQLCipher amalgamation with its libtomcrypt provider, and the part of libtomcrypt that
# provider uses, as one static library.
#
#   build-sqlcipher-windows.sh --host x86_64-w64-mingw32 --sources DIR --prefix DIR
#
# --sources receives the unpacked sources and the generated amalgamation; both architectures
# share it. --prefix receives include/sqlite3.h and lib/libsqlcipher.a. Each step is skipped when
# its output was made by the same recipe before. apt-get source needs deb-src entries, which
# scripts/install-windows-deps.sh adds.
set -euo pipefail

# The security update of libtomcrypt is not served as source; the code SQLCipher uses is the same.
sqlcipher_source=sqlcipher=3.4.1-2
libtomcrypt_source=libtomcrypt=1.18.2-6

here="$(cd "$(dirname "$0")" && pwd)"
patch_file="$here/sqlcipher-windows/win-randomness.patch"

host=
sources=
prefix=
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host="$2"; shift 2 ;;
    --sources) sources="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ -z "$host" ] || [ -z "$sources" ] || [ -z "$prefix" ]; then
  echo "usage: $0 --host TRIPLE --sources DIR --prefix DIR" >&2
  exit 2
fi

# Only what the libtomcrypt provider calls: AES-CBC for the pages, SHA1-HMAC and PBKDF2 for the
# keys, and Fortuna (SHA256 and AES inside) for salts and IVs.
ltc_defines=(
  -DLTC_NOTHING -DLTC_NO_TEST -DLTC_NO_FILE
  -DLTC_RIJNDAEL -DLTC_CBC_MODE -DLTC_SHA1 -DLTC_SHA256 -DLTC_HASH_HELPERS -DLTC_HMAC -DLTC_PKCS_5
  -DLTC_FORTUNA
)
ltc_files=(
  ciphers/aes/aes.c
  modes/cbc/cbc_start.c modes/cbc/cbc_encrypt.c modes/cbc/cbc_decrypt.c modes/cbc/cbc_done.c
  hashes/sha1.c hashes/sha2/sha256.c hashes/helper/hash_memory.c
  mac/hmac/hmac_init.c mac/hmac/hmac_process.c mac/hmac/hmac_done.c mac/hmac/hmac_memory.c
  misc/pkcs5/pkcs_5_2.c
  prngs/fortuna.c
  misc/crypt/crypt_argchk.c
  misc/crypt/crypt_cipher_descriptor.c misc/crypt/crypt_cipher_is_valid.c misc/crypt/crypt_find_cipher.c
  misc/crypt/crypt_register_cipher.c
  misc/crypt/crypt_hash_descriptor.c misc/crypt/crypt_hash_is_valid.c misc/crypt/crypt_find_hash.c
  misc/crypt/crypt_register_hash.c
  misc/crypt/crypt_prng_descriptor.c misc/crypt/crypt_prng_is_valid.c misc/crypt/crypt_register_prng.c
  misc/zeromem.c misc/burn_stack.c
)
sqlite_defines=(
  -DSQLITE_HAS_CODEC -DSQLCIPHER_CRYPTO_LIBTOMCRYPT
  -DSQLITE_TEMP_STORE=2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION
)

# A change to this script or to the patch rebuilds everything.
recipe="$(cat "$0" "$patch_file" | sha256sum | cut -c1-16)"
jobs="${KELVARA_SQLCIPHER_JOBS:-2}"

prepare_sources() {
  local done_mark="$sources/.recipe"
  [ "$(cat "$done_mark" 2>/dev/null)" = "$recipe" ] && return 0
  echo "sqlcipher-windows: fetching $sqlcipher_source and $libtomcrypt_source, generating the amalgamation"
  local work="$sources/work"
  rm -rf "$work" "$sources/sqlcipher" "$sources/libtomcrypt" "$done_mark"
  mkdir -p "$work"
  if ! (cd "$work" && apt-get source -qq "$sqlcipher_source" "$libtomcrypt_source" >fetch.log 2>&1); then
    cat "$work/fetch.log" >&2
    echo "sqlcipher-windows: apt-get source failed; run scripts/install-windows-deps.sh (deb-src entries)" >&2
    return 1
  fi
  patch -s -d "$work/sqlcipher-3.4.1" -p1 <"$patch_file"
  mkdir -p "$work/amalgamation"
  (
    cd "$work/amalgamation"
    # The amalgamation is the same for every target; the native compiler builds its generators.
    if ! { ../sqlcipher-3.4.1/configure --with-crypto-lib=none --disable-tcl CC=gcc &&
           make -j"$jobs" sqlite3.c; } >build.log 2>&1; then
      tail -40 build.log >&2
      exit 1
    fi
  )
  grep -q BCryptGenRandom "$work/amalgamation/sqlite3.c"
  mkdir -p "$sources/sqlcipher"
  mv "$work/amalgamation/sqlite3.c" "$work/amalgamation/sqlite3.h" "$sources/sqlcipher/"
  mv "$work/libtomcrypt-1.18.2" "$sources/libtomcrypt"
  rm -rf "$work"
  echo "$recipe" >"$done_mark"
}

build_host() {
  local done_mark="$prefix/.recipe"
  [ "$(cat "$done_mark" 2>/dev/null)" = "$recipe $host" ] && return 0
  echo "sqlcipher-windows: compiling for $host"
  local cc="$host-gcc-posix" ar="$host-ar"
  # The same compiler cache as the rest of the build, where ccache is installed.
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(ccache)
  local objects="$prefix/obj"
  rm -rf "$objects" "$done_mark"
  mkdir -p "$objects" "$prefix/include" "$prefix/lib"
  local ltc="$sources/libtomcrypt/src"
  local flags=(-O2 -w -I"$ltc/headers" "${ltc_defines[@]}")

  # sqlite3.c takes most of the time: it goes first, next to the small files.
  {
    printf '%s\0' "$sources/sqlcipher/sqlite3.c"
    printf "$ltc/%s\0" "${ltc_files[@]}"
  } | xargs -0 -P "$jobs" -I{} sh -c '
      src="$1"; shift; out="$1"; shift
      exec "$@" -c "$src" -o "$out/$(basename "$src" .c).o"' _ {} "$objects" "${launcher[@]}" "$cc" "${flags[@]}" "${sqlite_defines[@]}"

  rm -f "$prefix/lib/libsqlcipher.a"
  "$ar" rcs "$prefix/lib/libsqlcipher.a" "$objects"/*.o
  cp "$sources/sqlcipher/sqlite3.h" "$prefix/include/"
  rm -rf "$objects"
  echo "$recipe $host" >"$done_mark"
}

mkdir -p "$sources" "$prefix"
# Both architectures' builds may want the shared sources at once.
exec 9>"$sources/.lock"
flock 9
prepare_sources
flock -u 9
build_host
