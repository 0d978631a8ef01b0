#!/bin/bash
# tools/install-deps.sh beside another package install: it waits while apt-get fails only for the
# package lock, gives up at its limit naming the holder, and does not retry other failures.
# apt-get, dpkg-query and sudo are stand-ins: every package is missing, and apt-get answers from
# a script of outcomes, one line per call ("lock", "ok" or "fail"; the last one repeats).
. "$(dirname "$0")/../support/stub_test.sh"
stub apt-get "$(cat <<'STUB'
#!/bin/bash
n=$(($(cat "$STUB_DIR/calls" 2>/dev/null || echo 0) + 1))
echo $n >"$STUB_DIR/calls"
echo "$*" >>"$STUB_DIR/args"
outcome=$(sed -n "${n}p" "$STUB_DIR/script"); [ -n "$outcome" ] || outcome=$(tail -n1 "$STUB_DIR/script")
case $outcome in
  ok) exit 0 ;;
  lock) echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4711 (apt-get)" >&2
        echo "E: Unable to lock directory /var/lib/apt/lists/" >&2; exit 100 ;;
  fail) echo "E: Unable to locate package g++-mingw-w64-i686-posix" >&2; exit 100 ;;
esac
STUB
)"
stub dpkg-query '#!/bin/sh
exit 1'
stub sudo '#!/bin/sh
exec "$@"'

# case  outcomes of the apt-get calls  lock wait (s)  status  apt-get calls  what the output says
while read -r case outcomes wait want_status want_calls want_text; do
  tr ',' '\n' <<<"$outcomes" >"$work/script"
  rm -f "$work/calls" "$work/args"
  env PATH="$work/bin:$PATH" STUB_DIR="$work" VEMTRA_APT_LOCK_WAIT="$wait" \
    timeout 60 "$root/tools/install-deps.sh" >"$work/out" 2>&1
  status=$?
  calls=$(cat "$work/calls" 2>/dev/null || echo 0)
  [ "$status" -eq "$want_status" ] || fail "exit status $status, expected $want_status ($case)"
  [ "$calls" -eq "$want_calls" ] || fail "$calls apt-get calls, expected $want_calls ($case)"
  grep -qF -- "${want_text//_/ }" "$work/out" || fail "the output does not say '${want_text//_/ }' ($case)"
  grep -q 'DPkg::Lock::Timeout=' "$work/args" || fail "apt-get was not told to wait for dpkg's lock ($case)"
done <<CASES
waits-then-installs     lock,lock,ok  60  0    4  another_package_install_is_running_(held_by_process_4711_(apt-get))
gives-up-at-its-limit   lock          0   100  1  gave_up_after_waiting_0_s
other-failure-not-retried fail        60  100  1  Unable_to_locate_package
free-at-once            ok            60  0    2  Installing:
CASES
echo "ok: install-deps.sh waits for the package lock up to its limit, and only for the lock"
