# Testing the Windows builds: GoogleTest compiled by the cross compiler from Debian's sources,
# and, where the build's programs can run here (the 64-bit build under wine64), one Wine session
# for the whole ctest run.

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(KELVARA_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  find_program(KELVARA_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(KELVARA_WINESERVER NAMES wineserver REQUIRED)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/WineSession.cmake.in ${CMAKE_BINARY_DIR}/WineSession.cmake @ONLY)
  # Before the test lists of gtest_discover_tests, which already run the test programs.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/WineSession.cmake)
  add_test(NAME wine_session_end
           COMMAND sh -c "\"$0\" -k; kill \"$(cat \"$1/pid\")\" 2>/dev/null; exit 0" ${KELVARA_WINESERVER}
                   ${CMAKE_BINARY_DIR}/wine-display)
  set_tests_properties(wine_session_end PROPERTIES FIXTURES_CLEANUP wine_session)
  set(KELVARA_TEST_FIXTURES wine_session)
endif()

# The discovered tests of a Windows test program; test properties may follow the label.
function(kelvara_discover_windows_tests target label)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} FIXTURES_REQUIRED "${KELVARA_TEST_FIXTURES}" ${ARGN})
endfunction()
