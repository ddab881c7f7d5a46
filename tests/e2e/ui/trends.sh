#!/usr/bin/env bash
# The Тренды page over the demo's history under Xvfb, driven by Trends.qml in
# front of the real UI; the screenshots go to OUT_DIR.
#
#   trends.sh BIN_DIR SOURCE_DIR OUT_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
mkdir -p "$3"
out="$(cd "$3" && pwd)"
rm -f "$out"/trends-*.png "$out"/attention-*.png "$out"/*.done

source "$source_dir/tests/e2e/ui/uiharness.sh"
make_root trends "$source_dir" "$bin" "$source_dir/tests/e2e/ui/Trends.qml"
write_boardless_config "$root"
"$bin/vorna-demo-history" "$root/Ворна/Данные"

cd "$root"
start_xvfb "$root"

: > log.txt
# The application catalogues the history at its start.
env -u QT_QPA_PLATFORM DISPLAY="$display" VORNA_ROOT="$root" QT_QUICK_CONTROLS_STYLE=Material \
  QML_XHR_ALLOW_FILE_READ=1 timeout 300 "$bin/vorna" "$out" > log.txt 2>&1 &
app_pid=$!

take_screenshots "$app_pid" "$out"
finish_screenshots "$app_pid" "$out" 4
echo "trends screenshots passed"
