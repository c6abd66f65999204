#!/bin/sh
# The Windows add-in module: a PE32 DLL for Intel 80386 whose export table
# names the four entry points, undecorated, and nothing else; it imports
# system DLLs only (the runtime is linked in).
#   check_exports_pe.sh OBJDUMP MODULE
set -eu
objdump="$1"
module="$2"
expected="initialize
openQuerySession
stop
updateNetflow"

case "$(file -b "$module")" in
  "PE32 executable (DLL)"*"Intel 80386"*) ;;
  *) echo "$module is not a 32-bit Windows DLL: $(file -b "$module")" >&2; exit 1 ;;
esac

headers=$("$objdump" -p "$module")
actual=$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exports in $module:" >&2
  echo "$actual" >&2
  exit 1
fi

imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  case "$dll" in
    kernel32.dll|user32.dll|advapi32.dll|shell32.dll|msvcrt.dll|rpcrt4.dll|bcrypt.dll|ole32.dll|ws2_32.dll) ;;
    *) echo "$module imports $dll, which is not a system DLL" >&2; exit 1 ;;
  esac
done
echo "exports of $module: $(echo $actual); imports: $(echo $imports)"
