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

root="$(mktemp -d /tmp/vorna-e2e-trends.XXXXXX)"
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/qml"
for entry in "$source_dir"/qml/*; do
  [[ "$(basename "$entry")" == Main.qml ]] && continue
  ln -s "$entry" "$root/qml/"
done
ln -s "$source_dir/qml/Main.qml" "$root/qml/RealMain.qml"
cp "$source_dir/tests/e2e/ui/Trends.qml" "$root/qml/Main.qml"
for item in resources favicon.ico plot.html plotly.min.js; do
  ln -s "$bin/$item" "$root/$item"
done

mkdir -p "$root/Ворна/Данные" "$root/Ворна/Отчеты"
cat > "$root/config.toml" <<TOML
[GLOBAL]
save_path = "$root/Ворна"
external_drive = "null"
number_of_samples_power = 15
master_id = 0
tachometer_preset = 0

[[BOARDS]]
enabled = false
ip = "127.0.0.1"
port = 2125
TOML
"$bin/vorna-demo-history" "$root/Ворна/Данные"

cd "$root"
exec 3> "$root/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "$root/display" ]] && break; sleep 0.1; done
display=":$(cat "$root/display")"

: > log.txt
# The application catalogues the history at its start.
env -u QT_QPA_PLATFORM DISPLAY="$display" VORNA_ROOT="$root" QT_QUICK_CONTROLS_STYLE=Material \
  QML_XHR_ALLOW_FILE_READ=1 timeout 300 "$bin/vorna" "$out" > log.txt 2>&1 &
app_pid=$!

taken=0
while kill -0 "$app_pid" 2> /dev/null; do
  mapfile -t requests < <(grep '^e2e-shot ' log.txt || true)
  while ((taken < ${#requests[@]})); do
    read -r _ name size <<< "${requests[$taken]}"
    import -display "$display" -window root -crop "${size}+0+0" "$out/$name.png"
    echo ok > "$out/$name.done"
    taken=$((taken + 1))
  done
  sleep 0.2
done
status=0
wait "$app_pid" || status=$?
rm -f "$out"/*.done
grep -E '^e2e|QML|qml|Ошибка' log.txt || true
((status == 0)) || { echo "the application ended with status $status" >&2; exit 1; }
((taken == 4)) || { echo "expected 4 screenshots" >&2; exit 1; }
echo "trends screenshots passed"
