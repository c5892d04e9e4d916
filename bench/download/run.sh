#!/usr/bin/env bash
# Download benchmark: quendrel-fetch (the program's download manager), without and with the
# installer check (--sha256 --size: SHA-256 and size checked as the bytes arrive), against `curl -o`,
# all fetching the same file from the update server on loopback, for a 100 MB and a 1 GiB file kept
# in /dev/shm (target files there too, so the disk is out of the picture). The tools take turns run
# by run, so that a change in the machine's load falls on all of them alike.
# Reports wall time, throughput, CPU time (user+sys) and peak memory (max RSS) per run; each
# figure is the median of RUNS runs (default 3). Usage: bench/download/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${RUNS:-3}
server_bin="$build/tools/update-server/update-server"
fetch_bin="$build/tools/quendrel-fetch/quendrel-fetch"
for tool in "$server_bin" "$fetch_bin" /usr/bin/time curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (build first: cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/qd-bench-XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site"
head -c $((100 * 1000 * 1000)) /dev/urandom >"$work/site/100MB.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/site/1GiB.bin"

coproc SERVER { exec "$server_bin" --quiet "$work/site"; }
server_pid=$SERVER_PID
read -r -t 10 word port <&"${SERVER[0]}"
[ "$word" = port ] || { echo "the update server did not start" >&2; exit 1; }

# measure FILE CMD...: prints "wall user sys maxrss_kb" of one run, checks the output file.
measure() {
  local file=$1; shift
  rm -f "$work/out.bin"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
    { echo "run failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
  end=$(date +%s%N)
  cmp -s "$work/out.bin" "$work/site/$file" || { echo "wrong bytes from: $*" >&2; exit 1; }
  echo "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }') $(cat "$work/time.txt")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

tools=(quendrel-fetch "qf --sha256 --size" curl)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-20s %9s %10s %9s %9s\n' size tool "wall s" "MB/s" "cpu s" "maxRSS MB"
for file in 100MB.bin 1GiB.bin; do
  bytes=$(stat -c %s "$work/site/$file")
  sha256=$(sha256sum "$work/site/$file" | cut -d' ' -f1)
  url="http://127.0.0.1:$port/$file"
  declare -A results=()
  for ((i = 0; i < runs; i++)); do
    for tool in "${tools[@]}"; do
      case $tool in
        curl) line=$(measure "$file" curl -s -f -o "$work/out.bin" "$url") ;;
        quendrel-fetch) line=$(measure "$file" "$fetch_bin" "$url" "$work/out.bin") ;;
        *) line=$(measure "$file" "$fetch_bin" --sha256 "$sha256" --size "$bytes" "$url" "$work/out.bin") ;;
      esac
      results[$tool]+="$line"$'\n'
    done
  done
  for tool in "${tools[@]}"; do
    wall=$(printf '%s' "${results[$tool]}" | awk 'NF { print $1 }' | median)
    cpu=$(printf '%s' "${results[$tool]}" | awk 'NF { print $2 + $3 }' | median)
    rss=$(printf '%s' "${results[$tool]}" | awk 'NF { print $4 }' | median)
    awk -v f="$file" -v t="$tool" -v w="$wall" -v c="$cpu" -v r="$rss" -v b="$bytes" \
      'BEGIN { printf "%-10s %-20s %9.2f %10.1f %9.2f %9.1f\n", f, t, w, (w > 0 ? b / w / 1e6 : 0), c, r / 1024 }'
  done
  unset results
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$work/out.bin"
