#!/bin/sh
# The add-in module's dynamic symbol table must name the four entry points
# and nothing else that the module defines itself (no engine, no helpers).
#   check_exports.sh MODULE
set -eu
module="$1"
expected="initialize
openQuerySession
stop
updateNetflow"

# Defined dynamic symbols, less the ones every shared object carries.
actual=$(nm -D --defined-only "$module" | awk '{print $NF}' | grep -v -x -e _init -e _fini -e _edata -e _end -e __bss_start | sort)

if [ "$actual" != "$expected" ]; then
  echo "unexpected dynamic symbols in $module:" >&2
  echo "$actual" >&2
  exit 1
fi
if nm -D "$module" | grep -q 'sqlite3'; then
  echo "$module mentions sqlite3 symbols in its dynamic table" >&2
  exit 1
fi
echo "exports of $module: $(echo $actual)"
