# 32-bit Windows, the program's target. This machine cannot run 32-bit code: build only.
set(KELVARA_MINGW_HOST i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWToolchain.cmake)
