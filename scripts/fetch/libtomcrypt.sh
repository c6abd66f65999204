#!/usr/bin/env bash
# Unpacks Debian's libtomcrypt source package (1.18.2-6, Debian's patches
# applied) into .cache/libtomcrypt, once: the crypto provider of SQLCipher
# in the Windows build, which takes it from there (YM_TOMCRYPT_SOURCE).
# Prints the source folder.
#   scripts/fetch/libtomcrypt.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$here/apt_source.sh"
src=$(fetch_debian_source "$top/.cache/libtomcrypt" libtomcrypt=1.18.2-6)
[ -f "$src/src/headers/tomcrypt.h" ] || { echo "fetch/libtomcrypt.sh: $src has no tomcrypt.h" >&2; exit 1; }
echo "$src"
