#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs what the build needs,
# builds the plain tree and runs the demo session. Arguments go to the demo
# (--seconds N, --json, --home DIR).
#   bash scripts/demo.sh [demo options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
bash scripts/build.sh build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/plain/bin/netflow-host demo "$@"
