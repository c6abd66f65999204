#!/usr/bin/env bash
# Produces the SQLCipher amalgamation (sqlite3.c, sqlite3.h) from Debian's
# sqlcipher source package, with Debian's patches applied.
#
#   scripts/fetch-sqlcipher.sh OUTDIR
#
# The source package is fetched once into .cache/ through a project-local apt
# configuration that adds the deb-src entry; the system's own sources are not
# touched. OUTDIR receives the two files; an OUTDIR that has them is left alone.
set -euo pipefail

out=${1:?usage: fetch-sqlcipher.sh OUTDIR}
[ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ] && exit 0

top=$(cd "$(dirname "$0")/.." && pwd)
cache="$top/.cache/sqlcipher"
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$cache/src"

cat > "$apt_dir/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
LIST
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=-"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=1"
)

src=$(ls -d "$cache"/src/sqlcipher-*/ 2>/dev/null | head -n 1 || true)
if [ -z "$src" ]; then
  apt-get -qq "${apt_opts[@]}" update
  (cd "$cache/src" && apt-get -qq "${apt_opts[@]}" source sqlcipher)
  src=$(ls -d "$cache"/src/sqlcipher-*/ | head -n 1)
fi

build="$cache/amalgamation"
if [ ! -f "$build/sqlite3.c" ]; then
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --enable-tempstore=yes --disable-tcl \
      CFLAGS="-DSQLITE_HAS_CODEC" LDFLAGS="-lcrypto" >configure.log 2>&1 \
    && make sqlite3.c >make.log 2>&1)
fi

mkdir -p "$out"
cp "$build/sqlite3.c" "$build/sqlite3.h" "$out/"
