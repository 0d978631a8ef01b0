# shellcheck shell=bash
# Sourced by the scripts that need a virtual X display: start_display LOG starts Xvfb on the first
# free display from :91 with its output in LOG, exports DISPLAY and sets xvfb_pid; stop_display
# stops it. Returns non-zero when Xvfb did not come up. Keys do not auto-repeat: a test's key held
# past the delay on a loaded machine would otherwise come twice.
xvfb_pid=
start_display() {
  [ -n "$xvfb_pid" ] && return 0
  local n
  for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -r >"$1" 2>&1 </dev/null &
  xvfb_pid=$!
  export DISPLAY=":$n"
  # Generous: a loaded machine takes seconds to start it.
  for _ in $(seq 300); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  echo "Xvfb did not start (see $1)" >&2
  return 1
}
stop_display() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  return 0
}
