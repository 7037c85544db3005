# Paths written into generated files keep whatever characters they hold (spaces, quotes, %, $):
# each file type gets its own quoting.

# One word of a POSIX shell script: single quotes, and '\'' for a single quote.
function(kelvara_shell_word out value)
  string(REPLACE "'" "'\\''" value "${value}")
  set(${out} "'${value}'" PARENT_SCOPE)
endfunction()

# A quoted argument of a CMake script: no variable reference or escape inside is read as such. A
# list separator stays in the value; pass it quoted ("${name}") to keep it one argument.
function(kelvara_cmake_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# One argument of a command line as separate_arguments(UNIX_COMMAND) reads it: as it is when it
# holds nothing that command lines treat specially, in double quotes otherwise.
function(kelvara_command_word out value)
  if(value MATCHES "[ \t\"'\\\\]")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(value "\"${value}\"")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The file: URL of an absolute path, percent-encoded (RFC 3986) where a path segment needs it.
function(kelvara_file_url out path)
  if(NOT path MATCHES "^/")
    set(path "/${path}")
  endif()
  string(LENGTH "${path}" _length)
  set(_url "file://")
  if(_length GREATER 0)
    math(EXPR _last "${_length} - 1")
    foreach(_i RANGE ${_last})
      string(SUBSTRING "${path}" ${_i} 1 _char)
      if(_char MATCHES "^[A-Za-z0-9._~!$&'()*+,=:@/-]$")
        string(APPEND _url "${_char}")
      else()
        # A byte at a time: UTF-8 text becomes its bytes' escapes.
        string(HEX "${_char}" _hex)
        string(TOUPPER "${_hex}" _hex)
        string(REGEX REPLACE "(..)" "%\\1" _escaped "${_hex}")
        string(APPEND _url "${_escaped}")
      endif()
    endforeach()
  endif()
  set(${out} "${_url}" PARENT_SCOPE)
endfunction()

# One word of a systemd unit's command line: in double quotes, its specifiers (%) and variable
# references ($) taken as they are.
function(kelvara_unit_word out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  # $ is special on command lines only; a path setting takes it as it stands.
  if(NOT ARGV2 STREQUAL "PATH")
    string(REPLACE "$" "$$" value "${value}")
  endif()
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
