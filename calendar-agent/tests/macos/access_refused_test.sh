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
# So it is where the system's privacy checks (TCC) end the probe or the agent instead of
# letting it answer, as hosted runners may; but only when the crash report that the system
# writes for it, or the system log, names a privacy violation. Any other signal (an uncaught
# exception, std::terminate, a signature that does not hold) is a failure.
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
expect_eq() {  # name expected actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

# Marks the start of a run, for the crash reports and the log entries that belong to it.
mark_start() {
  touch "$work/started"
  started_at=$(date '+%Y-%m-%d %H:%M:%S')
}

# Whether TCC ended the program of the last run: its crash report (written by the system a
# moment after the end, so it is waited for a little) gives TCC as the termination's
# namespace or says that privacy-sensitive data was reached without a usage description, or
# the system log says so for the program.
ended_by_privacy_check() {  # program
  name=$(basename "$1")
  tries=0
  while [ "$tries" -lt 15 ]; do
    report=$(find "$HOME/Library/Logs/DiagnosticReports" /Library/Logs/DiagnosticReports \
      -maxdepth 1 -type f -name "$name*" -newer "$work/started" \
      -exec grep -Eil 'privacy-sensitive data|namespace"?[[:space:]:]*"?TCC' {} + 2>/dev/null |
      head -n1)
    if [ -n "$report" ]; then
      echo "branch: the crash report $(basename "$report") names a privacy violation"
      return 0
    fi
    if log show --start "$started_at" --style compact \
      --predicate 'eventMessage CONTAINS[c] "privacy-sensitive"' 2>/dev/null |
      grep -F "$name" | grep -qi 'privacy-sensitive'; then
      echo "branch: the system log names a privacy violation by $name"
      return 0
    fi
    sleep 1
    tries=$((tries + 1))
  done
  return 1
}

# A status above 128 is a signal. TCC's is a skip, any other a failure.
check_signal() {  # program status
  [ "$2" -gt 128 ] || return 0
  if ended_by_privacy_check "$1"; then
    skip "the system's privacy checks ended $(basename "$1") (status $2) instead of letting it answer"
  fi
  echo "FAIL: $(basename "$1") ended with signal $(($2 - 128)), and neither a crash report nor" \
    "the system log names a privacy violation"
  exit 1
}
run() {  # run <request>: sets rc and response
  printf '%s' "$1" >"$work/request.json"
  rm -f "$work/response.json"
  mark_start
  "$agent" "$work/request.json" "$work/response.json" </dev/null >"$work/stdout"
  rc=$?
  check_signal "$agent" "$rc"
  response=$(cat "$work/response.json" 2>/dev/null)
  [ -s "$work/stdout" ] && fail "standard output is not empty: $(head -c 500 "$work/stdout")"
}

mark_start
status=$("$probe")
check_signal "$probe" $?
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
    mark_start
    after=$("$probe")
    check_signal "$probe" $?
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
