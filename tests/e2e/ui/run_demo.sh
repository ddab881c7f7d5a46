#!/usr/bin/env bash
# The operator's demo end to end: two simulated boards in real time, the real
# application under Xvfb with the UI driver of this folder in front of the
# real UI, and a look at what it left on disk.
#
#   run_demo.sh BIN_DIR SOURCE_DIR OUT_DIR
# BIN_DIR holds vorna, vorna-sim and the application root files; the
# screenshots and the application's output go to OUT_DIR.
set -euo pipefail
bin="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
out="$3"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.done

root="$(mktemp -d /tmp/vorna-e2e-ui.XXXXXX)"
sim_pid=""
ntfy_pid=""
cleanup() {
  for pid in $sim_pid $ntfy_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT

source "$source_dir/tests/e2e/ui/uiharness.sh"
lay_out_root "$root" "$source_dir" "$bin" "$source_dir/tests/e2e/ui/Main.qml"

read -r port_a port_b < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in sockets])')

# Push notifications go to a recorder of our own.
/usr/bin/python3 "$source_dir/tests/e2e/ui/ntfy_recorder.py" "$root/ntfy.port" "$root/ntfy.txt" &
ntfy_pid=$!
for _ in $(seq 100); do [[ -s "$root/ntfy.port" ]] && break; sleep 0.1; done
ntfy_port="$(cat "$root/ntfy.port")"

mkdir -p "$root/Ворна/Данные" "$root/Ворна/Отчеты"
cat > "$root/config.toml" <<TOML
[GLOBAL]
save_path = "$root/Ворна"
external_drive = "null"
number_of_samples_power = 16
master_id = 0
tachometer_preset = 0

[[BOARDS]]
enabled = true
ip = "127.0.0.1"
port = $port_a
coefficients = [707.0, 707.0, 707.0, 707.0, 707.0, 707.0, 707.0, 707.0]

[[BOARDS]]
enabled = true
ip = "127.0.0.1"
port = $port_b
coefficients = [707.0, 707.0, 707.0, 707.0, 707.0, 707.0, 707.0, 707.0]

[NOTIFICATIONS]
type = "ntfy"

[NOTIFICATIONS.NTFY]
host = "127.0.0.1:$ntfy_port"
topic = "vorna-e2e"

[REPEATED_COLLECTION]
repeated = false
time = 60
number = 10
infinite = false
TOML
cat > "$root/report.toml" <<TOML
company_name = "Депо"
company_city = "Город"
user_name = "Оператор"
device_name = "Ворна"
device_serial = "E2E-1"
TOML

"$bin/vorna-sim" --board "127.0.0.1:$port_a" --board "127.0.0.1:$port_b" --rpm 900 --max-seconds 900 &
sim_pid=$!

cd "$root"
# An X server of our own, so that the screenshots can be taken from it.
start_xvfb "$root"

env -u QT_QPA_PLATFORM DISPLAY="$display" VORNA_ROOT="$root" QT_QUICK_CONTROLS_STYLE=Material \
  QML_XHR_ALLOW_FILE_READ=1 timeout 840 "$bin/vorna" "$out" > log.txt 2>&1 &
app_pid=$!

# The application's output goes to log.txt, which its log page shows.
take_screenshots "$app_pid" "$out"
status=0
wait "$app_pid" || status=$?
kill "$xvfb_pid" 2> /dev/null || true
cp log.txt "$out/output.txt"
rm -f "$out"/*.done
grep -E '^e2e|QML|qml' "$out/output.txt" || true
if ((status != 0)); then
  echo "the application ended with status $status" >&2
  exit 1
fi

files=("$root"/Ворна/Данные/*.h5)
reports=("$root"/Ворна/Отчеты/*.docx)
shots=("$out"/*.png)
notifications=$(grep -c '^POST /vorna-e2e ' "$root/ntfy.txt" 2>/dev/null || true)
echo "measurement files: ${#files[@]}, reports: ${#reports[@]}, screenshots: ${#shots[@]}, notifications: $notifications"
# One single collection and a series of one.
[[ -f "${files[0]}" && ${#files[@]} -eq 2 ]] || { echo "expected two measurement files" >&2; exit 1; }
# The single collection sends nothing; the series announces its end.
((notifications == 1)) && grep -q '^Tags: white_check_mark' "$root/ntfy.txt" &&
  grep -q 'Сбор данных завершен' "$root/ntfy.txt" || { echo "expected one end-of-series notification" >&2; cat "$root/ntfy.txt" >&2; exit 1; }
[[ -f "${reports[0]}" ]] || { echo "expected a report" >&2; exit 1; }
((${#shots[@]} == 17)) || { echo "expected 17 screenshots" >&2; exit 1; }
# What the operator typed into the repeated-collection settings is what is stored.
grep -A4 '^\[REPEATED_COLLECTION\]' "$root/config.toml" | tr -d ' ' | grep -qx 'number=1' &&
  grep -A4 '^\[REPEATED_COLLECTION\]' "$root/config.toml" | tr -d ' ' | grep -qx 'repeated=false' ||
  { echo "repeated-collection settings not stored as typed" >&2; grep -A4 REPEATED "$root/config.toml" >&2; exit 1; }
echo "e2e demo passed"
