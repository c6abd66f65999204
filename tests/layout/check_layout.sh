#!/bin/sh
# Checks two rules of the source tree's layering:
#  1. The OS is reached only through the platform seam: outside platform/ no
#     file of the add-in, the shared headers, the stand-ins or the host
#     program includes an OS header or tests _WIN32. The exceptions are a
#     stand-in's files that only one OS builds, each saying so in its first
#     lines (listed below). The live capture (capture/) is Linux-only by
#     design and is not checked.
#  2. The add-in (ymnetflowaddin/, ympublic/) includes no header of a
#     stand-in: not its control API, not its private sources; and no stand-in
#     includes another stand-in's private sources (what they share lives in
#     siblings/support/).
#   check_layout.sh SOURCE_DIR
set -eu
top=${1:?usage: check_layout.sh SOURCE_DIR}
cd "$top"
status=0

# Built only for Windows, where the system's SHA-256 comes from CNG; and
# the application centre's system sources, built only for Linux, where they
# read this machine's desktop entries and a country database.
exceptions="siblings/velobjects/base/digest_service_cng.cpp
siblings/ymapps/src/system_apps.cpp
siblings/ymapps/src/system_geo.cpp"

sources() { find "$@" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | sort; }

os_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|winsock2|ws2tcpip|winternl|ntstatus|bcrypt|shlobj|shlwapi|io|direct|unistd|dlfcn|pthread|dirent|fcntl|poll|signal|termios|spawn|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|linux/[a-z_]+)\.h>'
for file in $(sources ymnetflowaddin ympublic siblings tools); do
  if echo "$exceptions" | grep -qx "$file"; then continue; fi
  if grep -nE "$os_headers|_WIN32" "$file" >/tmp/layout.$$ 2>/dev/null; then
    sed "s|^|$file:|" /tmp/layout.$$
    status=1
  fi
done
rm -f /tmp/layout.$$
[ $status = 0 ] || echo "check_layout: OS headers or _WIN32 outside platform/ (see above)"

# Every header name a stand-in has, public (control API) or private.
standin_headers=$(find siblings -path siblings/support -prune -o -type f -name '*.h' -print | sed 's|.*/||' | sort -u)
for file in $(sources ymnetflowaddin ympublic); do
  for header in $(grep -hoE '#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" | sed -E 's/.*"([^"]+)"/\1/'); do
    name=${header##*/}
    if echo "$standin_headers" | grep -qx "$name" && [ ! -f "ympublic/include/$header" ] &&
       [ ! -f "$(dirname "$file")/$header" ] && [ ! -f "ymnetflowaddin/$header" ]; then
      echo "$file: includes the stand-in header $header"
      status=1
    fi
  done
done
for dir in siblings/*/; do
  sibling=$(basename "$dir")
  [ "$sibling" = support ] && continue
  if grep -rnE '#[[:space:]]*include[[:space:]]*"\.\./' "$dir" >/dev/null 2>&1; then
    grep -rnE '#[[:space:]]*include[[:space:]]*"\.\./' "$dir"
    echo "check_layout: $sibling reaches into another folder; shared stand-in code belongs in siblings/support/"
    status=1
  fi
done

[ $status = 0 ] && echo "check_layout: the platform seam and the stand-ins' boundaries hold"
exit $status
