# Shared by the UI end-to-end scripts of this folder (sourced, not run): the
# real UI with a driver in front of it, an X server of our own and the
# screenshots the driver asks for.

# lay_out_root ROOT SOURCE_DIR BIN_DIR DRIVER_QML: ROOT/qml is the real UI with
# the driver as its main file; the application root files come from BIN_DIR.
lay_out_root() {
  local root="$1" source_dir="$2" bin="$3" driver="$4" entry item
  mkdir -p "$root/qml"
  for entry in "$source_dir"/qml/*; do
    [[ "$(basename "$entry")" == Main.qml ]] && continue
    ln -s "$entry" "$root/qml/"
  done
  ln -s "$source_dir/qml/Main.qml" "$root/qml/RealMain.qml"
  cp "$driver" "$root/qml/Main.qml"
  for item in resources favicon.ico plot.html plotly.min.js; do
    ln -s "$bin/$item" "$root/$item"
  done
}

# make_root NAME SOURCE_DIR BIN_DIR DRIVER: a fresh application root laid out
# as lay_out_root does, removed with the X server when the script exits;
# sets `root`.
make_root() {
  root="$(mktemp -d "/tmp/vorna-e2e-$1.XXXXXX")"
  xvfb_pid=""
  trap remove_root EXIT
  lay_out_root "$root" "$2" "$3" "$4"
}

remove_root() {
  [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$root"
}

# write_boardless_config ROOT: config.toml with no board enabled (the board
# pages are not offered) and the data folders under ROOT/Ворна.
write_boardless_config() {
  local root="$1"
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

[[BOARDS]]
enabled = false
ip = "127.0.0.1"
port = 2126
TOML
}

# start_xvfb ROOT: sets `display` and `xvfb_pid`.
start_xvfb() {
  local root="$1"
  exec 3> "$root/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s "$root/display" ]] && break; sleep 0.1; done
  display=":$(cat "$root/display")"
}

# take_screenshots APP_PID OUT_DIR: while the application runs, takes each
# screenshot its driver asks for in log.txt ("e2e-shot NAME WxH") and answers
# with OUT_DIR/NAME.done; sets `taken` to how many.
take_screenshots() {
  local app_pid="$1" out="$2" requests name size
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
}

# finish_screenshots APP_PID OUT_DIR EXPECTED: waits for the application,
# shows what its driver logged and fails unless it ended well with EXPECTED
# screenshots taken.
finish_screenshots() {
  local app_pid="$1" out="$2" expected="$3" status=0
  wait "$app_pid" || status=$?
  rm -f "$out"/*.done
  grep -E '^e2e|QML|qml|Ошибка' log.txt || true
  ((status == 0)) || { echo "the application ended with status $status" >&2; exit 1; }
  ((taken == expected)) || { echo "expected $expected screenshots, took $taken" >&2; exit 1; }
}
