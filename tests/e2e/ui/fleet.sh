#!/usr/bin/env bash
# The Парк page over a synthetic fleet under Xvfb, driven by Fleet.qml in
# front of the real UI, on a machine without boards; the screenshots go to
# OUT_DIR.
#
#   fleet.sh BIN_DIR SOURCE_DIR OUT_DIR [LOCOMOTIVES]
set -euo pipefail
bin="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
mkdir -p "$3"
out="$(cd "$3" && pwd)"
locomotives="${4:-60}"
rm -f "$out"/fleet-*.png "$out"/*.done

source "$source_dir/tests/e2e/ui/uiharness.sh"
make_root fleet "$source_dir" "$bin" "$source_dir/tests/e2e/ui/Fleet.qml"
write_boardless_config "$root"
# Small files: a fleet's states need levels, not long records.
"$bin/vorna-demo-history" "$root/Ворна/Данные" --locomotives "$locomotives" --collections 16 --power 12

cd "$root"
start_xvfb "$root"

: > log.txt
# The application catalogues the history at its start.
env -u QT_QPA_PLATFORM DISPLAY="$display" VORNA_ROOT="$root" QT_QUICK_CONTROLS_STYLE=Material \
  QML_XHR_ALLOW_FILE_READ=1 timeout 600 "$bin/vorna" "$locomotives" "$out" > log.txt 2>&1 &
app_pid=$!
# Once the window is up, the pointer goes to a corner, off the rows: a row
# under it would look chosen in the screenshots.
(
  for _ in $(seq 600); do grep -q '^e2e: the fleet' log.txt && break; sleep 0.2; done
  DISPLAY="$display" xdotool mousemove 0 1079 || true
) &

take_screenshots "$app_pid" "$out"
finish_screenshots "$app_pid" "$out" 3
echo "fleet screenshots passed"
