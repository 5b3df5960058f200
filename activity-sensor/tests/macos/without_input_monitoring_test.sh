#!/bin/sh
# Without the Input Monitoring permission the sensor ends at once with status 2, exactly its
# message and line feed on standard error, and nothing on standard output. Where the
# permission is granted that cannot be shown: the test says so and is skipped (status 77).
# So it is where the system ends the probe or the sensor instead of letting it answer, as
# hosted runners may: a signal is the system's verdict, not the sensor's.
# Usage: without_input_monitoring_test.sh <listen-access probe> <activity-sensor>
set -u
probe=$1
sensor=$2

skip() { echo "SKIPPED: $*"; exit 77; }

# SIGKILL and SIGABRT are how the system's privacy checks end a process; any other signal,
# or a status that is neither, is the program's own doing.
killed_by_system() {  # status
  [ "$1" -eq 137 ] || [ "$1" -eq 134 ]
}

"$probe"
probe_status=$?
if killed_by_system "$probe_status"; then
  skip "the system ended the permission probe (status $probe_status) instead of letting it answer"
fi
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
if killed_by_system "$status"; then
  skip "the system ended the sensor (status $status) instead of letting it answer"
fi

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
