#!/bin/bash
# The same import on an idle and on a busy machine: stores of events with the repetitions
# people use (second Tuesday, last Friday, last weekday of the month, every other week, and
# the like), imported for 31 days, first unloaded, then with the agent pinned
# to one processor beside many busy loops on that same processor. Every answer must be the
# unloaded one, and the unloaded one must list what dateutil computes for the rules.
# With "time-limit", instead: a store of items that each use their whole CPU time, more in
# all than an import's wall-clock limit, must fail the import and name the limit.
# Usage: busy_machine_test.sh <calendar-agent> [busy loops | time-limit]
set -u
agent=$1
loops=${2:-150}
work=$(mktemp -d)
busy=()
stop_loops() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null; done
  busy=()
}
trap 'stop_loops; rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v taskset >/dev/null; then
  echo "skipped: taskset (util-linux) is not installed"
  exit 0
fi

export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state
export XDG_CACHE_HOME=$work/cache TZ=UTC CALENDAR_AGENT_STORE=vdir
mkdir -p "$XDG_STATE_HOME/calendar-agent"
echo full >"$XDG_STATE_HOME/calendar-agent/calendar-access"
printf '{"action":"import","daysAhead":31}' >"$work/import.json"

item() {  # item <file> <uid> <properties, CRLF-separated>
  mkdir -p "$(dirname "$1")"
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:%s\r\nSUMMARY:%s\r\n%b\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    "$2" "$2" "$3" >"$1"
}

if [[ $loops == time-limit ]]; then
  for ((i = 0; i < 40; i++)); do
    item "$XDG_DATA_HOME/calendars/costly/item-$i.ics" "costly-$i" \
      "DTSTART:20260101T000000Z\r\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30"
  done
  printf '{"action":"import","daysAhead":40000}' >"$work/long.json"
  began=$(date +%s)
  answer=$(CALENDAR_AGENT_CACHE=off "$agent" "$work/long.json")
  took=$(($(date +%s) - began))
  echo "the import answered after $took s"
  expected='{"ok":false,"events":[],"error":"Reading the calendars took longer than the time limit of 60 seconds"}'
  [[ $answer == "$expected" ]] || fail "expected $expected, got $answer"
  ((failures == 0)) && echo "all checks passed"
  exit $((failures > 0))
fi

# Sixteen events that repeat as people's meetings do, begun a year or more ago.
store16=$work/store16/calendars
rules=(
  "FREQ=MONTHLY;BYDAY=2TU"
  "FREQ=MONTHLY;BYDAY=-1FR"
  "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"
  "FREQ=WEEKLY;INTERVAL=2;BYDAY=WE"
  "FREQ=MONTHLY;BYDAY=1MO"
  "FREQ=MONTHLY;BYDAY=3TH"
  "FREQ=MONTHLY;BYMONTHDAY=-1"
  "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH"
  "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1"
  "FREQ=MONTHLY;INTERVAL=2;BYDAY=-1MO"
  "FREQ=WEEKLY;INTERVAL=3;BYDAY=FR"
  "FREQ=MONTHLY;BYDAY=4WE;COUNT=60"
  "FREQ=WEEKLY;INTERVAL=4;BYDAY=MO;BYHOUR=9,15"
  "FREQ=MONTHLY;BYMONTHDAY=15,30"
  "FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;BYDAY=2FR"
  "FREQ=MONTHLY;BYDAY=SA,SU;BYSETPOS=-1"
)
for i in "${!rules[@]}"; do
  item "$store16/office/event-$i.ics" "event-$i" \
    "DTSTART:2024010$((1 + i % 9))T$(printf %02d $((8 + i % 9)))3000Z\r\nDURATION:PT1H\r\nRRULE:${rules[$i]}"
done
# Thirty "second Tuesday" events.
store30=$work/store30/calendars
for ((i = 0; i < 30; i++)); do
  item "$store30/team/tuesday-$i.ics" "tuesday-$i" \
    "DTSTART:20240109T$(printf %02d $((6 + i % 12)))$(printf %02d $((i * 2)))00Z\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU"
done

import() {  # import <store> [taskset prefix...]: prints the answer
  local data=$1
  shift
  XDG_DATA_HOME=${data%/calendars} CALENDAR_AGENT_CACHE=off "$@" "$agent" "$work/import.json"
}

# What dateutil lists for the same window: starts in ms, earliest 40.
expected() {  # expected <store> <now in s>
  python3 - "$1" "$2" <<'EOF'
import datetime, glob, sys
from dateutil.rrule import rrulestr
root, now = sys.argv[1], int(sys.argv[2])
utc = datetime.timezone.utc
start = datetime.datetime.fromtimestamp(now, utc)
end = start + datetime.timedelta(days=31)
found = []
for path in glob.glob(root + "/*/*.ics"):
    lines = open(path, newline="").read().split("\r\n")
    dtstart = next(l for l in lines if l.startswith("DTSTART")).split(":")[1]
    rule = next(l for l in lines if l.startswith("RRULE"))
    uid = next(l for l in lines if l.startswith("UID:"))[4:]
    first = datetime.datetime.strptime(dtstart, "%Y%m%dT%H%M%SZ").replace(tzinfo=utc)
    hour = 3600 if "DURATION" in "".join(lines) else 0
    for t in rrulestr(rule, dtstart=first).between(start - datetime.timedelta(seconds=hour), end, inc=True):
        if t < end and (t.timestamp() + hour > now if hour else t.timestamp() >= now):
            found.append((t.timestamp(), uid))
found.sort()
for t, uid in found[:40]:
    print(uid, int(t * 1000))
EOF
}
listed() { grep -o '"id":"[^"]*","title":"[^"]*","startMs":[0-9.e+]*' | sed -E 's/"id":"([^"]*)".*"startMs":([0-9.e+]*)/\1 \2/' | awk '{ printf "%s %.0f\n", $1, $2 }' | sort -k2,2n -k1,1; }

# One processor of those this test may use, for the agent and every loop.
cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -1 | sed 's/.*-//')

for store in "$store16" "$store30"; do
  name=$(basename "$(dirname "$store")")
  now=$(date +%s)
  idle=$(import "$store" taskset -c "$cpu")
  [[ $idle == '{"ok":true,'* ]] || fail "$name: the unloaded import failed: $idle"
  count=$(grep -o '"startMs"' <<<"$idle" | wc -l)
  echo "$name: unloaded, $count events"
  if python3 -c 'import dateutil' 2>/dev/null; then
    # The window moves with the clock; an answer taken across a minute's turn may differ.
    diff <(expected "$store" "$now" | sort -k2,2n -k1,1) <(listed <<<"$idle") >"$work/diff" ||
      { fail "$name: the unloaded import differs from dateutil's list:"; cat "$work/diff"; }
  else
    echo "skipped: the comparison with dateutil (python3-dateutil is not installed)"
  fi

  for ((i = 0; i < loops; i++)); do
    taskset -c "$cpu" bash -c 'while :; do :; done' &
    busy+=($!)
  done
  for run in 1 2 3; do
    began=$(date +%s%N)
    loaded=$(import "$store" taskset -c "$cpu")
    took=$((($(date +%s%N) - began) / 1000000))
    echo "$name: loaded run $run, $(grep -o '"startMs"' <<<"$loaded" | wc -l) events in $took ms"
    if [[ $loaded != "$idle" ]]; then
      fail "$name: loaded run $run differs from the unloaded answer:"
      diff <(listed <<<"$idle") <(listed <<<"$loaded")
      [[ $loaded == '{"ok":true,'* ]] || echo "$loaded"
    fi
  done
  stop_loops
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
