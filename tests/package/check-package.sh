#!/usr/bin/env bash
# The packaging test. Builds the Debian package with scripts/package (a Release build of its own in
# WORK_DIR), checks it with Debian's tools, then unpacks it into a temporary root with dpkg -x and
# starts the installed program there, on the offscreen platform, against the project's update server
# through http_proxy. The window probe (probe/, a test-only Qt plugin loaded through
# QT_QPA_GENERIC_PLUGINS) reports what the window lists and then closes it.
#   check-package.sh SOURCE_DIR WORK_DIR UPDATE_SERVER
set -euo pipefail
src=$1
work=$2
update_server=$3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
mkdir -p "$work"
TIMEFORMAT='%R s wall, %U s user + %S s system'
app_id=com.quendrel.Downloader

# --- The package, built the way scripts/package builds it for users. ---------------------------------
echo "== scripts/package"
package_status=0
{ time QD_PACKAGE_BUILD_DIR="$work/build" bash "$src/scripts/package" >"$work/package.log" 2>&1; } \
  2>"$work/package.time" || package_status=$?
[ "$package_status" -eq 0 ] || { cat "$work/package.log" >&2; fail "scripts/package failed"; }
echo "package step: $(cat "$work/package.time")"
deb=$(tail -n 1 "$work/package.log")
[ -f "$deb" ] || fail "scripts/package did not print the path of a .deb (got '$deb')"
echo "package: $deb ($(stat -c %s "$deb") bytes)"

# --- dpkg-deb --info: the control fields. ------------------------------------------------------------
echo "== dpkg-deb --info"
dpkg-deb --info "$deb"
version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$src/packaging/$app_id.metainfo.xml" | head -n 1)
field_checks=(
  "Package=^quendrel-downloader$"
  "Version=^${version//./\\.}$"
  "Architecture=^$(dpkg --print-architecture)$"
  "Section=^net$"
  "Priority=^optional$"
  "Maintainer=^[^<]+ <[^@ ]+@[^> ]+>$"
  # Computed by dpkg-shlibdeps from the linked libraries: each with the version it needs.
  "Depends=libc6 \(>= [^)]+\)"
  "Depends=libqt6widgets6 \(>= [^)]+\)"
  "Depends=libcurl4 \(>= [^)]+\)"
  "Depends=libstdc\+\+6 \(>= [^)]+\)"
)
for check in "${field_checks[@]}"; do
  name=${check%%=*}
  value=$(dpkg-deb --field "$deb" "$name")
  grep -Eq "${check#*=}" <<<"$value" || fail "control field $name is '$value', expected to match '${check#*=}'"
done
description=$(dpkg-deb --field "$deb" Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the description has no long part: '$description'"

# --- dpkg-deb --contents: the program's files and nothing else (no tools, tests or benchmarks). -------
echo "== dpkg-deb --contents"
expected_files=(
  ./usr/bin/QuendrelDownloader
  ./usr/share/applications/$app_id.desktop
  ./usr/share/doc/quendrel-downloader/changelog.gz
  ./usr/share/doc/quendrel-downloader/copyright
  ./usr/share/icons/hicolor/256x256/apps/$app_id.png
  ./usr/share/icons/hicolor/scalable/apps/$app_id.svg
  ./usr/share/man/man1/QuendrelDownloader.1.gz
  ./usr/share/metainfo/$app_id.metainfo.xml
)
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/contents.txt"
printf '%s\n' "${expected_files[@]}" | sort | diff -u - "$work/contents.txt" ||
  fail "the package's files differ from the expected ones (- missing, + not expected)"

root=$work/root
rm -rf "$root"
dpkg -x "$deb" "$root"
exe=$root/usr/bin/QuendrelDownloader
desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
if readelf -d "$exe" | grep -E 'NEEDED.*lib(asan|ubsan)'; then
  fail "the packaged program is linked with a sanitizer runtime"
fi
file -b "$root/usr/share/icons/hicolor/256x256/apps/$app_id.png" | grep -q '^PNG image data, 256 x 256' ||
  fail "the 256 px icon is not a 256 x 256 PNG"

# --- The desktop entry and the metainfo. --------------------------------------------------------------
echo "== desktop-file-validate, appstreamcli validate --no-net"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $app_id.metainfo.xml"
grep -qx 'Exec=QuendrelDownloader' "$desktop" || fail "the desktop entry does not start /usr/bin/QuendrelDownloader"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
# The screenshots are the README's pictures, with their sizes.
shots=$(sed -n 's|.*<image[^>]* width="\([0-9]*\)" height="\([0-9]*\)">[^<]*/\([^/<]*\.png\)</image>.*|\3 \1 x \2|p' \
  "$metainfo")
[ -n "$shots" ] || fail "the metainfo has no screenshots with their sizes"
while read -r shot size; do
  grep -q "(docs/$shot)" "$src/README.md" || fail "screenshot $shot is not one of the README's pictures"
  file -b "$src/docs/$shot" | grep -q "^PNG image data, $size," ||
    fail "screenshot $shot is not $size as the metainfo says: $(file -b "$src/docs/$shot")"
done <<<"$shots"

# --- lintian: no errors; the warnings and notes are shown. --------------------------------------------
echo "== lintian"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 --display-info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
cat "$work/lintian.txt"
if [ "$lintian_status" -ne 0 ] || grep -q '^E: ' "$work/lintian.txt"; then
  fail "lintian reports errors (exit status $lintian_status)"
fi

# --- The installed program lists the demo builds from the update server. -------------------------------
echo "== the installed program"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$src/tests/package/probe" -B "$work/probe" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  >"$work/probe.log" 2>&1 && cmake --build "$work/probe" >>"$work/probe.log" 2>&1 ||
  { cat "$work/probe.log" >&2; fail "the window probe does not build"; }

# A catalogue of its own: two demo builds for x64, one for x32, and full builds that are never listed.
site=$work/site
rm -rf "$site"
mkdir -p "$site/updates"
cat >"$site/updates/Quendrel-9-Minor-0.xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<KalvarionUpdater>
  <Quendrel>
    <Version Major="9" Minor="0" Release="7" Build="201">
      <Demo CPU="x64" Link="http://builds.example/Quendrel-9.0.7.201-x64-Demo-Setup.exe"/>
      <Demo CPU="x32" Link="http://builds.example/Quendrel-9.0.7.201-x32-Demo-Setup.exe"/>
      <Full CPU="x64" Link="http://builds.example/Quendrel-9.0.7.201-x64-Setup.exe"/>
    </Version>
    <Version Major="9" Minor="0" Release="6" Build="190">
      <Demo CPU="x64" Link="http://builds.example/Quendrel-9.0.6.190-x64-Demo-Setup.exe"/>
      <Full CPU="x32" Link="http://builds.example/Quendrel-9.0.6.190-x32-Setup.exe"/>
    </Version>
  </Quendrel>
</KalvarionUpdater>
EOF
if [ "$(uname -m)" = x86_64 ]; then
  expected_rows=$'row: Quendrel x64 V 9.0.7.201\nrow: Quendrel x64 V 9.0.6.190'
else
  expected_rows='row: Quendrel x32 V 9.0.7.201'
fi

server_pid=""
program_pid=""
stop() {
  local pid
  for pid in $program_pid $server_pid; do
    kill -TERM "$pid" 2>/dev/null || continue
    wait_for 5 gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop EXIT
# shellcheck source=../support/polling.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/polling.sh"
report_or_exit() { [ -f "$report" ] || ! kill -0 "$program_pid" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# The background shell opens the output files itself: remove the last run's first, so that its port
# is never read.
rm -f "$work/server.out" "$work/server.log"
"$update_server" "$site" >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
wait_for 10 has_port "$work/server.out" || fail "the update server did not start: $(cat "$work/server.log")"
port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/server.out")

# A fresh user: its own home, temporary and runtime folders, no display, only the proxy variable.
home=$work/home
report=$work/probe-report.txt
rm -rf "$home" "$report"
mkdir -p "$home/tmp" "$home/runtime"
chmod 700 "$home/tmp" "$home/runtime"
env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/runtime" LC_ALL=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen http_proxy="http://127.0.0.1:$port" \
  QT_PLUGIN_PATH="$work/probe" QT_QPA_GENERIC_PLUGINS=qdprobe QD_PROBE_REPORT="$report" \
  "$exe" >"$work/program.log" 2>&1 &
program_pid=$!
wait_for 30 report_or_exit || fail "the program showed no window within 30 s"
[ -f "$report" ] || fail "the program ended before its window was seen: $(cat "$work/program.log")"
cat "$report"
wait_for 10 gone "$program_pid" || fail "the program did not end within 10 s after its window was closed"
program_status=0
wait "$program_pid" || program_status=$?
program_pid=""
[ "$program_status" -eq 0 ] || fail "the program ended with status $program_status: $(cat "$work/program.log")"
grep -q '^window: ' "$report" || fail "the program showed no main window"
[ "$(grep '^row: ' "$report")" = "$expected_rows" ] ||
  fail "the window lists other builds than expected:"$'\n'"$expected_rows"

# The request went to the catalogue address built in with the default host, through the proxy.
host=$(sed -n 's/^set(QUENDREL_UPDATE_HOST "\([^"]*\)".*/\1/p' "$src/CMakeLists.txt")
[ -n "$host" ] || fail "cannot read the default QUENDREL_UPDATE_HOST from CMakeLists.txt"
wait_for 5 grep -qx "update-server: GET http://$host/updates/Quendrel-9-Minor-0.xml 200" "$work/server.log" ||
  fail "the update server did not serve the catalogue at the default address: $(cat "$work/server.log")"
echo "package checks passed"
