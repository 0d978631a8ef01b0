# shellcheck shell=bash
# Sourced by the test scripts.
# wait_for SECONDS command [args...]: runs the command until it succeeds, for up to SECONDS;
# false when it never did.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.05
  done
}
