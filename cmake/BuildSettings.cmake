# The installation's configuration is fixed when the program is built: it reads no configuration file.

set(KELVARA_STORE_PASSWORD "brqzt_wn" CACHE STRING "Password that encrypts the settings store")
set(KELVARA_INITIAL_PASSWORD "580917" CACHE STRING "Parent password of a new store (1 to 8 digits)")
string(LENGTH "${KELVARA_INITIAL_PASSWORD}" _length)
if(NOT KELVARA_INITIAL_PASSWORD MATCHES "^[0-9]+$" OR _length GREATER 8)
  message(FATAL_ERROR "KELVARA_INITIAL_PASSWORD must be 1 to 8 decimal digits")
endif()

# Only a release build may power a machine off; every other build records the calls instead.
option(KELVARA_REAL_SYSTEM_COMMANDS "Start the real power-off and wake-screen commands" OFF)
set(KELVARA_RECORDER_DIR "${CMAKE_BINARY_DIR}/recorder")
set(KELVARA_RECORDER_LOG "${KELVARA_RECORDER_DIR}/calls.log")
if(WIN32)
  # The Windows programs of this build run under Wine, whose drive Z: is the root folder.
  function(kelvara_wine_path out path)
    string(REPLACE "/" "\\" path "${path}")
    set(${out} "Z:${path}" PARENT_SCOPE)
  endfunction()
  kelvara_wine_path(_recorder_prefix "${KELVARA_RECORDER_DIR}")
  string(APPEND _recorder_prefix "\\")
  if(KELVARA_REAL_SYSTEM_COMMANDS)
    if(KELVARA_BUILD_TESTS)
      message(FATAL_ERROR "KELVARA_REAL_SYSTEM_COMMANDS=ON needs KELVARA_BUILD_TESTS=OFF: the tests of "
                          "the Windows build start programs, and Wine runs shutdown.exe like any other")
    endif()
    # Bare names: the launcher takes them from the system folder, never from the search path.
    set(_poweroff_default "shutdown.exe -s -t 0 -f")
    set(_wake_default "taskkill.exe /F /IM logon.scr /T")
  else()
    set(_poweroff_default "${_recorder_prefix}poweroff.exe")
    set(_wake_default "${_recorder_prefix}wake-screen.exe")
    # The guard's: a session's end goes to a recorder, and Wine's missing WTS sessions come from
    # a file that a test writes.
    set(KELVARA_END_SESSION_COMMAND "${_recorder_prefix}logoff.exe")
    set(KELVARA_TEST_SESSIONS_FILE "${_recorder_prefix}sessions")
  endif()
else()
  set(_recorder_prefix "${KELVARA_RECORDER_DIR}/")
  if(KELVARA_REAL_SYSTEM_COMMANDS)
    set(_poweroff_default "/usr/bin/systemctl poweroff")
    set(_wake_default "/usr/bin/xdg-screensaver reset")
  else()
    # Command lines: a build folder with spaces or quotes in its path needs quoting there.
    kelvara_command_word(_poweroff_default "${_recorder_prefix}poweroff")
    kelvara_command_word(_wake_default "${_recorder_prefix}wake-screen")
  endif()
endif()
set(KELVARA_POWEROFF_COMMAND "${_poweroff_default}" CACHE STRING "Command line that powers the machine off")
set(KELVARA_WAKE_SCREEN_COMMAND "${_wake_default}" CACHE STRING "Command line that ends the screen saver")
if(WIN32)
  # The Windows program and its read-me are installed side by side in one folder.
  kelvara_file_url(_maker_default "${CMAKE_INSTALL_PREFIX}/README.md")
  # The data folder and the run key come from the system.
  set(KELVARA_COMMON_APPDATA "")
  set(KELVARA_AUTOSTART_DIR "")
else()
  kelvara_file_url(_maker_default "${CMAKE_INSTALL_FULL_DOCDIR}/README.md")
  set(KELVARA_COMMON_APPDATA "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib")
  set(KELVARA_AUTOSTART_DIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart")
endif()
set(KELVARA_MAKER_URL "${_maker_default}" CACHE STRING "The maker's page")
# The executable's file name: the autostart step spares processes of this name.
set(KELVARA_OWN_FILE_NAME "Zarvel2${CMAKE_EXECUTABLE_SUFFIX}")

foreach(_command IN ITEMS KELVARA_POWEROFF_COMMAND KELVARA_WAKE_SCREEN_COMMAND)
  # The program the command line starts, as the program splits it.
  if(WIN32)
    separate_arguments(_argv WINDOWS_COMMAND "${${_command}}")
  else()
    separate_arguments(_argv UNIX_COMMAND "${${_command}}")
  endif()
  list(GET _argv 0 _program)
  string(FIND "${_program}" "${_recorder_prefix}" _at)
  if(_at EQUAL 0)
    message(STATUS "${_command}: recorder (${${_command}}), this build never powers a machine off")
  elseif(WIN32 AND NOT KELVARA_REAL_SYSTEM_COMMANDS)
    # Wine runs shutdown.exe as readily as any other program: a test build must not have it.
    message(FATAL_ERROR "${_command} is not a recorder (${${_command}}): "
                        "only a build with KELVARA_REAL_SYSTEM_COMMANDS=ON may start system commands")
  else()
    message(WARNING "${_command} is the real command: ${${_command}}")
  endif()
endforeach()

# Recorders stand in for the system commands: they append one line per call to a log.
if(WIN32)
  foreach(_name IN ITEMS poweroff wake-screen logoff)
    add_executable(kelvara_recorder_${_name} ${CMAKE_CURRENT_LIST_DIR}/recorder.cpp)
    kelvara_warnings(kelvara_recorder_${_name})
    target_compile_definitions(kelvara_recorder_${_name} PRIVATE
                               "KELVARA_RECORDER_LOG=\"Z:${KELVARA_RECORDER_LOG}\"")
    target_link_libraries(kelvara_recorder_${_name} PRIVATE kelvara_platform)
    target_link_options(kelvara_recorder_${_name} PRIVATE -municode)
    set_target_properties(kelvara_recorder_${_name} PROPERTIES OUTPUT_NAME ${_name}
                          RUNTIME_OUTPUT_DIRECTORY ${KELVARA_RECORDER_DIR})
  endforeach()
else()
  kelvara_shell_word(KELVARA_SH_RECORDER_LOG "${KELVARA_RECORDER_LOG}")
  foreach(_name IN ITEMS poweroff wake-screen systemctl)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/recorder.sh.in ${KELVARA_RECORDER_DIR}/${_name}
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE
                   @ONLY)
  endforeach()
endif()

function(_kelvara_cxx_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(_kelvara_cxx_argv out command)
  if(WIN32)
    separate_arguments(_args WINDOWS_COMMAND "${command}")
  else()
    separate_arguments(_args UNIX_COMMAND "${command}")
  endif()
  set(_items "")
  foreach(_arg IN LISTS _args)
    _kelvara_cxx_string(_quoted "${_arg}")
    list(APPEND _items "${_quoted}")
  endforeach()
  list(JOIN _items ", " _joined)
  set(${out} "{${_joined}}" PARENT_SCOPE)
endfunction()

_kelvara_cxx_string(KELVARA_CXX_STORE_PASSWORD "${KELVARA_STORE_PASSWORD}")
_kelvara_cxx_string(KELVARA_CXX_INITIAL_PASSWORD "${KELVARA_INITIAL_PASSWORD}")
_kelvara_cxx_string(KELVARA_CXX_MAKER_URL "${KELVARA_MAKER_URL}")
_kelvara_cxx_string(KELVARA_CXX_COMMON_APPDATA "${KELVARA_COMMON_APPDATA}")
_kelvara_cxx_string(KELVARA_CXX_AUTOSTART_DIR "${KELVARA_AUTOSTART_DIR}")
_kelvara_cxx_string(KELVARA_CXX_OWN_FILE_NAME "${KELVARA_OWN_FILE_NAME}")
_kelvara_cxx_argv(KELVARA_CXX_POWEROFF_COMMAND "${KELVARA_POWEROFF_COMMAND}")
_kelvara_cxx_argv(KELVARA_CXX_WAKE_SCREEN_COMMAND "${KELVARA_WAKE_SCREEN_COMMAND}")
_kelvara_cxx_string(KELVARA_CXX_VERSION "${PROJECT_VERSION}")
_kelvara_cxx_argv(KELVARA_CXX_END_SESSION_COMMAND "${KELVARA_END_SESSION_COMMAND}")
_kelvara_cxx_string(KELVARA_CXX_TEST_SESSIONS_FILE "${KELVARA_TEST_SESSIONS_FILE}")

set(KELVARA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${KELVARA_GENERATED_DIR}/BuildSettings.h @ONLY)
