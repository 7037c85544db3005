# Shared part of the MinGW-w64 toolchain files; they set KELVARA_MINGW_HOST first.
# The -posix compilers: the -win32 ones have no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${KELVARA_MINGW_HOST}")

set(CMAKE_C_COMPILER ${KELVARA_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVARA_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVARA_MINGW_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELVARA_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the C++ runtime and winpthread go into the program, so it needs only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
