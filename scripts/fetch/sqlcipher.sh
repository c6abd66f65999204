#!/usr/bin/env bash
# Generates the SQLCipher amalgamation (sqlite3.c, sqlite3.h) from Debian's
# sqlcipher source package into .cache/sqlcipher/amalgamation, once. The
# build takes it from there (YM_SQLCIPHER_AMALGAMATION); configuring never
# fetches. Prints the amalgamation folder.
#   scripts/fetch/sqlcipher.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
cache="$top/.cache/sqlcipher"
build="$cache/amalgamation"
if [ ! -f "$build/sqlite3.c" ] || [ ! -f "$build/sqlite3.h" ]; then
  source "$here/apt_source.sh"
  src=$(fetch_debian_source "$cache" sqlcipher)
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --enable-tempstore=yes --disable-tcl \
      CFLAGS="-DSQLITE_HAS_CODEC" LDFLAGS="-lcrypto" >configure.log 2>&1 \
    && make sqlite3.c >make.log 2>&1) || {
    echo "fetch/sqlcipher.sh: generating the amalgamation failed; see $build/*.log" >&2
    exit 1
  }
fi
echo "$build"
