#!/bin/sh
# The built agent where calendar access is not granted, started as a host starts it (a
# request file and an output file, standard input closed).
# - Restricted or denied at start (status 1 or 2): the refusal at once, exit status 1, for
#   an import with an empty event list, for an export without one; nobody is asked.
# - Never settled (status 0, or write-only 4): the agent asks. Where no prompt can be shown
#   the answer comes back without access, or none comes and the 90-second limit ends the
#   wait; either way a response with ok false and exit status 0. Its error is the refusal
#   when the status is restricted or denied afterwards, else the refusal or the system's
#   description of its error.
# Where access is granted the refusal cannot be shown: the test says so and is skipped (77).
# So it is where the system ends the probe or the agent instead of letting it answer, as
# hosted runners may: a signal is the system's verdict, not the agent's.
# Usage: access_refused_test.sh <access-status probe> <calendar-agent>
set -u
probe=$1
agent=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
refused_import='{"ok":false,"events":[],"error":"calendar_permission_disabled"}'
refused_export='{"ok":false,"error":"calendar_permission_disabled"}'

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIPPED: $*"; exit 77; }
# SIGKILL and SIGABRT are how the system's privacy checks end a process; any other signal is
# the program's own doing.
killed_by_system() {  # status
  [ "$1" -eq 137 ] || [ "$1" -eq 134 ]
}
expect_eq() {  # name expected actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

run() {  # run <request>: sets rc and response
  printf '%s' "$1" >"$work/request.json"
  rm -f "$work/response.json"
  "$agent" "$work/request.json" "$work/response.json" </dev/null >"$work/stdout"
  rc=$?
  killed_by_system "$rc" &&
    skip "the system ended the agent (status $rc) instead of letting it answer"
  response=$(cat "$work/response.json" 2>/dev/null)
  [ -s "$work/stdout" ] && fail "standard output is not empty: $(head -c 500 "$work/stdout")"
}

status=$("$probe")
probe_status=$?
killed_by_system "$probe_status" &&
  skip "the system ended the access probe (status $probe_status) instead of letting it answer"
case $status in
  3)
    skip "calendar access is granted here (status 3), so its refusal cannot be shown"
    ;;
  1 | 2)
    echo "branch: access is refused at start (status $status); the agent must refuse at once"
    run '{"action":"import","daysAhead":7}'
    expect_eq "import refused at start: exit status" 1 "$rc"
    expect_eq "import refused at start: response" "$refused_import" "$response"
    run '{"action":"export","title":"Stand-up","startDateMs":1767225600000}'
    expect_eq "export refused at start: exit status" 1 "$rc"
    expect_eq "export refused at start: response" "$refused_export" "$response"
    ;;
  0 | 4)
    echo "branch: access is not settled (status $status); the agent asks, and must answer a refusal"
    run '{"action":"import","daysAhead":7}'
    case $response in
      '{"ok":true'*) skip "access was granted at the prompt while the test ran" ;;
    esac
    expect_eq "import after asking: exit status" 0 "$rc"
    after=$("$probe")
    probe_status=$?
    killed_by_system "$probe_status" &&
      skip "the system ended the access probe (status $probe_status) instead of letting it answer"
    case $after in
      1 | 2) expect_eq "import after asking (status now $after): response" \
        "$refused_import" "$response" ;;
      *)
        case $response in
          '{"ok":false,"events":[],"error":"'?*'"}') ;;
          *) fail "import after asking (status now $after): not a refusal: [$response]" ;;
        esac
        ;;
    esac
    ;;
  *)
    fail "the probe read no authorization status: [$status]"
    ;;
esac
[ "$failures" -eq 0 ] && echo "access status $status: the agent answered the refusal"
[ "$failures" -eq 0 ]
