#!/usr/bin/env bash
# Checks cross-built Windows binaries by reading them, never running them (the build machines
# run no 32-bit code):
#   check-windows-binaries.sh OBJDUMP programs FORMAT FILE...
#       each FILE is of FORMAT (objdump's name: pei-i386 for 32-bit, pei-x86-64 for 64-bit) and
#       imports only the system's own DLLs, so that it runs on a bare Windows;
#   check-windows-binaries.sh OBJDUMP exports FORMAT DLL NAME...
#       DLL is of FORMAT and exports exactly the NAMEs, as the loader looks them up.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "Usage: check-windows-binaries.sh OBJDUMP programs|exports FORMAT FILE..." >&2
  exit 2
fi
objdump=$1 mode=$2 format=$3
shift 3

# The DLLs every Windows has; the mingw runtime (libstdc++, libgcc_s, libwinpthread) is linked
# in statically and must not be among the imports.
system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll
  oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll ws2_32.dll "

failed=0
fail() { echo "check-windows-binaries: $*" >&2; failed=1; }

check_format() {
  local found
  found=$("$objdump" -f "$1" | sed -nE 's/^.*file format (.*)$/\1/p' | head -n 1)
  [ "$found" = "$format" ] || fail "$1: file format ${found:-unknown}, not $format"
}

case "$mode" in
  programs)
    for file in "$@"; do
      check_format "$file"
      imports=$("$objdump" -p "$file" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p')
      [ -n "$imports" ] || fail "$file: no imports found"
      for dll in $imports; do
        lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
        [[ "$system_dlls" == *" $lower"[[:space:]]* ]] || fail "$file imports $dll, not a system DLL"
      done
    done
    ;;
  exports)
    dll=$1
    shift
    check_format "$dll"
    found=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -nE 's/^[[:space:]]*\[ *[0-9]+\] (.*)$/\1/p' | sort)
    expected=$(printf '%s\n' "$@" | sort)
    if [ "$found" != "$expected" ]; then
      fail "$dll exports other names than expected (< expected, > exported):
$(diff <(echo "$expected") <(echo "$found") | grep '^[<>]' || true)"
    fi
    ;;
  *) echo "check-windows-binaries: unknown mode $mode" >&2; exit 2 ;;
esac
exit "$failed"
