#!/usr/bin/env bash
# Fails when a program of a Windows build needs a DLL that Windows does not ship, such as MinGW's
# runtime DLLs: the programs are linked statically and must run on a bare system. Wine's own
# programs in the test prefixes of the build tree are not the build's.
#   check-windows-dlls.sh BUILD_DIR...
set -euo pipefail

system_dlls=' kernel32.dll user32.dll gdi32.dll gdiplus.dll shell32.dll advapi32.dll ole32.dll '
system_dlls+='comctl32.dll bcrypt.dll msvcrt.dll ucrtbase.dll ws2_32.dll shlwapi.dll uxtheme.dll wtsapi32.dll '

status=0
for dir in "$@"; do
  found=0
  while IFS= read -r -d '' program; do
    found=1
    dlls="$(objdump -p "$program" | awk '/DLL Name:/ {print $3}')"
    echo "$program:" $dlls
    for dll in $dlls; do
      if [[ "$system_dlls" != *" ${dll,,} "* ]]; then
        echo "$program needs $dll, which is not part of Windows" >&2
        status=1
      fi
    done
  done < <(find "$dir" \( -name drive_c -o -name CMakeFiles \) -prune -o -name '*.exe' -print0)
  if [ "$found" -eq 0 ]; then
    echo "no programs in $dir" >&2
    status=1
  fi
done
exit "$status"
