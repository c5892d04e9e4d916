#!/usr/bin/env bash
# Start-up time against the update server on loopback with a 100-entry catalogue: from process start
# to the window shown with its list filled, and the share of it spent outside the fetch loop's fixed
# 100 ms sleeps. Usage: bench/app/startup.sh [BUILD_DIR] (environment RUNS, default 10).
set -euo pipefail
build=${1:-build}
runs=${RUNS:-10}
site=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$site"' EXIT
mkdir -p "$site/updates"
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<KalvarionUpdater><Quendrel>'
  for i in $(seq 50); do
    echo "  <Version Major=\"9\" Minor=\"0\" Release=\"$i\" Build=\"$((100 + i))\">"
    echo "    <Demo CPU=\"x64\" Link=\"http://updates.quendrel.example/builds/q-$i-x64.exe\"/>"
    echo "    <Demo CPU=\"x32\" Link=\"http://updates.quendrel.example/builds/q-$i-x32.exe\"/>"
    echo "  </Version>"
  done
  echo '</Quendrel></KalvarionUpdater>'
} >"$site/updates/Quendrel-9-Minor-0.xml"

"$build/tools/update-server/update-server" --quiet "$site" >"$site/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^port ' "$site/server.log" && break; sleep 0.05; done
port=$(sed -n 's/^port //p' "$site/server.log")

totals=()
outside=()
for _ in $(seq "$runs"); do
  start=$(date +%s%3N)
  line=$(env QT_QPA_PLATFORM=offscreen http_proxy="http://127.0.0.1:$port" no_proxy= "$build/bench/app/bench_startup" 2>/dev/null)
  shown=$(awk '{print $2}' <<<"$line")
  slept=$(awk '{print $4}' <<<"$line")
  rows=$(awk '{print $6}' <<<"$line")
  total=$((shown - start))
  totals+=("$total")
  outside+=("$((total - slept))")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
t=$(median "${totals[@]}")
o=$(median "${outside[@]}")
echo "rows listed: $rows"
echo "start to window shown: median ${t} ms over $runs runs (all: ${totals[*]})"
echo "outside the 100 ms polling sleeps: median ${o} ms ($((100 * o / t)) %)"
