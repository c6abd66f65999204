#!/bin/sh
# Checks the layer table of docs/architecture.md: every quoted include of a
# file resolves to a folder of the tree, and that folder must be one its own
# folder's row allows. Includes that resolve to no folder of ours (the
# engine, the JSON library, generated BPF headers) are not checked.
#   check_layers.sh SOURCE_DIR
set -eu
cd "${1:?usage: check_layers.sh SOURCE_DIR}"
addin="ymnetflowaddin/host ymnetflowaddin/storage ymnetflowaddin/query ymnetflowaddin/appFile ymnetflowaddin/timers ymnetflowaddin/tasks ymnetflowaddin/addin"
# The folder a file belongs to, as the table's rows name them.
layer() { case $1 in siblings/support/*) echo siblings/support ;; siblings/*) echo "$1" | cut -d/ -f1-2 ;;
  ymnetflowaddin/exports.cpp) echo exports ;; ymnetflowaddin/*) echo "$1" | cut -d/ -f1-2 ;; *) echo "$1" | cut -d/ -f1 ;; esac; }
allowed() { case $1 in
  platform) echo platform ;; ympublic) echo ympublic platform ;; capture) echo capture ;;
  siblings/support) echo siblings/support ympublic platform ;; siblings/*) echo "$1" siblings/support ympublic platform ;;
  ymnetflowaddin/host) echo "$1" ympublic platform ;; ymnetflowaddin/storage) echo "$1" $(allowed ymnetflowaddin/host) ;;
  ymnetflowaddin/query) echo "$1" $(allowed ymnetflowaddin/storage) ;; ymnetflowaddin/appFile) echo "$1" $(allowed ymnetflowaddin/query) ;;
  ymnetflowaddin/timers) echo "$1" ympublic platform ;; ymnetflowaddin/tasks) echo "$1" $(allowed ymnetflowaddin/appFile) ;;
  ymnetflowaddin/addin|exports) echo "$1" $addin ympublic platform ;;
  tools) echo tools capture ympublic platform siblings/ymcore siblings/ymusers siblings/ymconfig siblings/ymapps siblings/ymevents siblings/velobjects ;; esac; }
# Where a quoted include lands: beside the file, then each include root.
resolve() { for root in "$(dirname "$1")" ymnetflowaddin ympublic/include platform/include capture/include siblings/support \
    siblings/*/include tools/netflow-host; do [ -f "$root/$2" ] && { layer "$root/$2"; return 0; }; done; return 0; }
# The exceptions the table names: the timer targets reach the add-in they
# post to; the readers build the add-in's facade read-only; `dump` reads the
# tables with the add-in's own storage code; `monitor` checks a user id by
# the add-in's own rule for a folder name.
exception() { case "$1:$2" in ymnetflowaddin/timers/timer_targets.cpp:ymnetflowaddin/addin) return 0 ;;
  tools/netflow-host/query/reading_session.cpp:ymnetflowaddin/query) return 0 ;;
  tools/netflow-host/query/dump_table.cpp:ymnetflowaddin/storage) return 0 ;;
  tools/netflow-host/monitor/monitor_command.cpp:ymnetflowaddin/storage) return 0 ;; esac; return 1; }
status=0
for file in $(find platform ympublic siblings ymnetflowaddin capture tools -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | sort); do
  own=$(layer "$file"); may=" $(allowed "$own") "
  for header in $(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file"); do
    to=$(resolve "$file" "$header"); [ -z "$to" ] && continue
    case $may in *" $to "*) continue ;; esac
    exception "$file" "$to" && continue
    echo "$file: includes $header ($to), which the row of $own does not allow"; status=1
  done
done
[ $status = 0 ] && echo "check_layers: every folder includes only what its row allows"
exit $status
