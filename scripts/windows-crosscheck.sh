#!/usr/bin/env bash
# A user's database written by the Windows build (under Wine) opens on Linux
# with the same key, and the other way round: SQLCipher with libtomcrypt on
# one side, with OpenSSL on the other, the same kdf_iter.
#   scripts/windows-crosscheck.sh [LINUX_BUILD] [WINDOWS_BUILD]
#                                 (defaults: build, build-win32)
#
# Each side writes a history with `netflow-host run` (merged totals and
# detail rows); the other side then reads both tables with `netflow-host
# dump` and the totals with `netflow-host report --json`. The reading must
# hold rows of both tables and be the same as the writer's own. Builds
# netflow-host in both trees first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "${1:-$top/build}" && pwd)
windows=$(cd "${2:-$top/build-win32}" && pwd)
seed=S1
user=1001
tables=(netflow_action_note app_action_note)

ninja -C "$linux" netflow-host >/dev/null
ninja -C "$windows" netflow-host >/dev/null

export WINEPREFIX="$windows/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export YM_NO_MESSAGE_BOX=1
unset DISPLAY
[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1; wineserver --wait; }
wineserver --persistent </dev/null >/dev/null 2>&1 || true
# Wine's services start with the first program; here they hold /dev/null,
# not the pipes of the readings below.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
scratch=$(mktemp -d /tmp/ym-crosscheck-XXXXXX)
trap 'wineserver --kill >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

# The first batch is merged into totals, the second stays as detail rows.
flow() {
  echo "{\"softwareID\": \"app.browser\", \"ulSendedSize\": $1, \"ulRecvedSize\": $2, \"pid\": 42,
    \"timestamp\": \"@filetime:now-2500\", \"ipFamily\": 2, \"protocol\": 6, \"localIP\": \"192.168.1.20\",
    \"localPort\": $3, \"remoteIP\": \"203.0.113.7\", \"remotePort\": 443}"
}
scenario="$scratch/history.json"
cat >"$scenario" <<JSON
{
  "seed": "$seed", "user": "$user",
  "apps": [{"id": "app.browser", "name": "Browser", "install": "apps/browser", "data": []}],
  "geo": [{"prefix": "203.0.113.", "public": true, "country": "中国", "region": "广东"}],
  "steps": [
    {"do": "initialize"}, {"do": "drain"},
    {"do": "publish", "flows": [$(flow 100 900 50000), $(flow 5 6 50001)]},
    {"do": "updateNetflow"}, {"do": "drain"},
    {"do": "sleep", "ms": 5}, {"do": "notify", "id": 41}, {"do": "drain"},
    {"do": "publish", "flows": [$(flow 300 700 50002), $(flow 1 2 50003)]},
    {"do": "updateNetflow"}, {"do": "drain"}
  ]
}
JSON

on_linux() { "$linux/bin/netflow-host" "$@"; }
# A Windows program's output lines end with CR LF.
on_windows() { wine "$windows/bin/netflow-host.exe" "$@" | tr -d '\r'; }

# reading SIDE HOME: both tables and the report, as SIDE reads them.
reading() {
  local side=$1 home=$2 table
  for table in "${tables[@]}"; do
    echo "== $table"
    "on_$side" dump --home "$home" --user "$user" --seed "$seed" "$table"
  done
  echo "== report"
  # A fixed window: the default one ends at the time of the reading.
  "on_$side" report --home "$home" --user "$user" --seed "$seed" --from 0 --to 4102444800000 --json
}

status=0
# check WRITER READER
check() {
  local writer=$1 reader=$2 home="$scratch/written-on-$1"
  mkdir -p "$home"
  if ! "on_$writer" run "$scenario" --home "$home" >"$scratch/run-$writer.out" 2>&1; then
    echo "FAIL: the scenario does not run on $writer"
    cat "$scratch/run-$writer.out"
    status=1
    return
  fi
  local own="$scratch/$writer-reads-$writer.txt" other="$scratch/$reader-reads-$writer.txt"
  reading "$writer" "$home" >"$own"
  reading "$reader" "$home" >"$other" || true
  local details totals
  details=$(grep -A1 -x '== netflow_action_note' "$other" | grep -o '"remote_ip"' | wc -l)
  totals=$(grep -A1 -x '== app_action_note' "$other" | grep -o '"appid"' | wc -l)
  if [ "$details" -eq 0 ] || [ "$totals" -eq 0 ]; then
    echo "FAIL: $reader cannot read the database $writer wrote"
    sed -n 1,20p "$other"
    status=1
  elif ! diff -u "$own" "$other"; then
    echo "FAIL: $reader reads the database $writer wrote differently"
    status=1
  else
    echo "ok: written on $writer, read on $reader: $details detail rows, $totals totals, report alike"
  fi
}

check windows linux
check linux windows
exit $status
