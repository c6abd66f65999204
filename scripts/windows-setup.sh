#!/usr/bin/env bash
# Installs what the Windows cross-build and its tests under Wine need, from
# Debian's packages: the posix-threads flavour of mingw-w64 (it has
# std::thread) and the 32-bit Wine. Safe to run again: it only asks apt when
# something is missing.
#   scripts/windows-setup.sh          compiler only
#   scripts/windows-setup.sh --wine   compiler and Wine
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest)
want_wine=0
[ "${1:-}" = "--wine" ] && want_wine=1

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ $want_wine = 1 ]; then
  installed wine || missing+=(wine)
  installed wine32:i386 || missing+=(wine32:i386)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "windows-setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ $want_wine = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# SQLCipher's crypto provider on Windows, unpacked once into .cache/.
bash "$top/scripts/fetch/libtomcrypt.sh" >/dev/null
