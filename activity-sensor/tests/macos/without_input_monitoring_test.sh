#!/bin/sh
# Without the Input Monitoring permission the sensor ends at once with status 2, exactly its
# message and line feed on standard error, and nothing on standard output. Where the
# permission is granted that cannot be shown: the test says so and is skipped (status 77).
# The sensor only asks about the permission and creates a tap, neither of which the system's
# privacy checks end a process for, so a signal from the probe or the sensor is a failure.
# Usage: without_input_monitoring_test.sh <listen-access probe> <activity-sensor>
set -u
probe=$1
sensor=$2

skip() { echo "SKIPPED: $*"; exit 77; }

"$probe"
probe_status=$?
case $probe_status in
  0)
    skip "this process may observe input here (Input Monitoring is granted to the process" \
      "that started the tests), so the missing permission cannot be shown"
    ;;
  1) echo "branch: the probe says input may not be observed; running the sensor" ;;
  *) echo "FAIL: the permission probe ended with status $probe_status"; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Unable to create macOS event tap. Check Accessibility permission.\n' >"$work/expected"
"$sensor" </dev/null >"$work/stdout" 2>"$work/stderr"
status=$?

failures=0
if [ "$status" -ne 2 ]; then
  echo "FAIL: exit status $status, expected 2"
  failures=$((failures + 1))
fi
if ! cmp -s "$work/expected" "$work/stderr"; then
  echo "FAIL: standard error is not exactly the tap failure message; it holds:"
  od -c "$work/stderr" | head -20
  failures=$((failures + 1))
fi
if [ -s "$work/stdout" ]; then
  echo "FAIL: standard output is not empty:"
  head -c 2000 "$work/stdout"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "the sensor ended with status 2 and its message"
[ "$failures" -eq 0 ]
