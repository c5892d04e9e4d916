# Polling helpers for the end-to-end shell tests (sourced, not run).

# wait_for SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds or the time is up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# has_port FILE: the update server has written its "port N" line to FILE.
has_port() { grep -qs '^port [0-9]' "$1"; }
