#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. Safe to
# run again: it only asks apt when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev libssl-dev
  tcl dpkg-dev xz-utils file
  pkg-config libcpp-httplib-dev
  # The served view's test: headless Chromium through Selenium, and fonts
  # that have the Chinese zone names.
  python3 python3-selenium chromium chromium-driver fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The database engine's source, generated once into .cache/; configuring a
# build tree only reads it from there.
bash "$(dirname "$0")/fetch/sqlcipher.sh" >/dev/null
