#!/usr/bin/env bash
# Unpacks Debian's libtomcrypt source package (1.18.2-6, Debian's patches
# applied by dpkg-source) for the Windows build of SQLCipher.
#
#   third_party/libtomcrypt/fetch.sh
#
# Prints the source folder. The package is fetched once into .cache/
# through a project-local apt configuration that adds the deb-src entry; the
# system's own sources are not touched.
set -euo pipefail

version=1.18.2-6
top=$(cd "$(dirname "$0")/../.." && pwd)
cache="$top/.cache/libtomcrypt"
apt_dir="$cache/apt"

src=$(ls -d "$cache"/src/libtomcrypt-*/ 2>/dev/null | head -n 1 || true)
if [ -z "$src" ] || [ ! -f "$src/src/headers/tomcrypt.h" ]; then
  rm -rf "$cache/src"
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
  apt-get -qq "${apt_opts[@]}" update >&2
  (cd "$cache/src" && apt-get -qq "${apt_opts[@]}" source "libtomcrypt=$version" >&2)
  src=$(ls -d "$cache"/src/libtomcrypt-*/ | head -n 1)
fi
echo "${src%/}"
