#!/usr/bin/env bash
# The Windows program end to end, under Wine on the X display in DISPLAY (Xvfb), against the project's
# update server running on Linux, reached through http_proxy. The install probe (InstallProbe.cpp,
# loaded with the program's "-plugin qdinstallprobe" argument) plays the user: it reports the listed builds, clicks
# "Download And Install" and answers message boxes. Two runs:
#   - the demo installer, served intact, is downloaded, started with the shell's "open" verb, records
#     its own run, ends; the program deletes it and closes itself;
#   - the same installer with one byte changed on its way (the server's corrupt:N fault) is refused:
#     never started, deleted, the error box shown and the list back.
#   end-to-end.sh PROGRAM_DIR PROBE_PLUGIN_DIR DEMO_INSTALLER UPDATE_SERVER WORK_DIR
set -euo pipefail
program_dir=$1
probe_dir=$2
demo_installer=$3
update_server=$4
work=$5
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no X display: run under Xvfb with DISPLAY set (scripts/windows --test does)"
[ -f "$program_dir/QuendrelDownloader.exe" ] ||
  fail "no gathered program in $program_dir (scripts/windows gathers it before the tests run)"
[ -x "$update_server" ] || fail "no update server at $update_server"
rm -rf "$work"
mkdir -p "$work"
# Windows paths of Linux files: Wine's drive Z: is the Linux root.
windows_path() { echo "Z:${1//\//\\}"; }

# Wine hands no QT_* variable to Windows programs, so Qt finds its plugins by itself: a copy of the
# program gets the probe in its own generic/ folder. The demo installer, started from the temporary
# folder with the program's DLLs on the PATH (WINEPATH), finds the platform plugin in plugins/ beside
# the program's folder (where Qt looks for its plugins from where its DLLs lie).
app=$work/app/QuendrelDownloader
mkdir -p "$work/app/plugins"
cp -r "$program_dir" "$app"
mkdir -p "$app/generic"
cp "$probe_dir"/generic/*.dll "$app/generic/"
cp -r "$program_dir"/platforms "$program_dir"/imageformats "$program_dir"/styles "$work/app/plugins/"

# The catalogue: one x64 demo build (the demo installer, with its size and SHA-256) and one for x32.
installer_name=Quendrel-9.0.8.300-x64-Demo-Setup.exe
site=$work/site
mkdir -p "$site/updates" "$site/builds"
cp "$demo_installer" "$site/builds/$installer_name"
size=$(stat -c %s "$demo_installer")
sha256=$(sha256sum "$demo_installer" | cut -d' ' -f1)
cat >"$site/updates/Quendrel-9-Minor-0.xml" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<KalvarionUpdater>
  <Quendrel>
    <Version Major="9" Minor="0" Release="8" Build="300">
      <Demo CPU="x64" Link="http://updates.quendrel.example/builds/$installer_name" Size="$size" Sha256="$sha256"/>
      <Demo CPU="x32" Link="http://updates.quendrel.example/builds/Quendrel-9.0.8.300-x32-Demo-Setup.exe"/>
    </Version>
  </Quendrel>
</KalvarionUpdater>
EOF

server_pid=""
program_pid=""
stop() {
  local pid
  for pid in $program_pid $server_pid; do
    kill -TERM "$pid" 2>/dev/null || continue
    wait "$pid" 2>/dev/null || true
  done
}
trap stop EXIT
# shellcheck source=../../../support/polling.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../support/polling.sh"

# The user's temporary folder under Wine, where the program puts the installer.
temp_dir=$(winepath -u "$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)
[ -d "$temp_dir" ] || fail "cannot find Wine's temporary folder (got '$temp_dir')"
temp_dir=$(realpath "$temp_dir")
exe_files() { find "$temp_dir" -iname '*.exe' | sort; }

# run NAME [SERVER OPTIONS...]: serves the site, runs the program with the probe until it ends, and
# leaves NAME.report, NAME.installer.log, NAME.server.log and NAME.program.log in WORK_DIR.
run() {
  local name=$1
  shift
  local out=$work/$name.server.out
  "$update_server" "$@" "$site" >"$out" 2>"$work/$name.server.log" &
  server_pid=$!
  wait_for 10 has_port "$out" || fail "the update server did not start: $(cat "$work/$name.server.log")"
  local port
  port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$out")
  exe_files >"$work/$name.exe-before"
  local status=0
  env -u QT_QPA_PLATFORM -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy -u NO_PROXY \
    http_proxy="http://127.0.0.1:$port" \
    WINEPATH="$(windows_path "$app")" QD_PROBE_PROGRAM=QuendrelDownloader.exe \
    QD_PROBE_REPORT="$(windows_path "$work/$name.report")" \
    QD_DEMO_INSTALLER_LOG="$(windows_path "$work/$name.installer.log")" QD_DEMO_INSTALLER_FINISH_MS=500 \
    timeout 120 wine "$app/QuendrelDownloader.exe" -plugin qdinstallprobe </dev/null >"$work/$name.program.log" 2>&1 || status=$?
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  echo "-- $name: program exit status $status; probe report:"
  cat "$work/$name.report" 2>/dev/null || true
  [ "$status" -ne 124 ] || fail "$name: the program did not end within 120 s: $(cat "$work/$name.program.log")"
  [ "$status" -eq 0 ] || fail "$name: the program ended with status $status: $(cat "$work/$name.program.log")"
  exe_files | diff -u "$work/$name.exe-before" - ||
    fail "$name: the program left an installer in the temporary folder $temp_dir"
  grep -q "GET http://updates.quendrel.example/updates/Quendrel-9-Minor-0.xml 200" "$work/$name.server.log" ||
    fail "$name: the catalogue was not fetched through the proxy: $(cat "$work/$name.server.log")"
  grep -q "GET http://updates.quendrel.example/builds/$installer_name 200" "$work/$name.server.log" ||
    fail "$name: the installer was not fetched through the proxy: $(cat "$work/$name.server.log")"
}

# expect_report NAME [LINE...]: the report is the listed builds (the x64 one only, on this 64-bit
# Windows), the click, then the LINEs.
expect_report() {
  local name=$1
  shift
  printf '%s\n' "row: Quendrel x64 V 9.0.8.300" "click: Download And Install" "$@" >"$work/$name.expected"
  diff -u "$work/$name.expected" "$work/$name.report" || fail "$name: the probe saw something else (- expected, + seen)"
}

echo "== an intact installer: downloaded, started, waited for, deleted"
run intact
expect_report intact
tr -d '\r' <"$work/intact.installer.log" >"$work/intact.installer.txt" 2>/dev/null || true
[ "$(sed 's/^started .*/started/' "$work/intact.installer.txt")" = $'started\nfinished' ] ||
  fail "the demo installer did not record one whole run: $(cat "$work/intact.installer.txt")"
started=$(sed -n '1s/^started //p' "$work/intact.installer.txt")
[[ $started == *.exe ]] || fail "the installer did not run from an .exe file: $started"
installer_file=$(realpath -m "$(winepath -u "$started" 2>/dev/null)")
[[ $installer_file == "$temp_dir"/* ]] ||
  fail "the installer ran from $installer_file, not from the temporary folder $temp_dir"
[ ! -e "$installer_file" ] || fail "the installer file $installer_file was not deleted"

echo "== a tampered installer: refused, never started"
run tampered --fault "/builds/$installer_name=corrupt:$((size / 2))"
expect_report tampered "box: The downloaded installer failed its integrity check and was not run." "list again"
[ ! -s "$work/tampered.installer.log" ] || fail "the tampered installer ran: $(cat "$work/tampered.installer.log")"
echo "end to end under Wine: passed"
