#!/bin/bash
# The built calendar-agent as a host starts it: arguments, standard streams, output files,
# exit statuses, and the access question through a fake zenity. Private XDG directories and
# a fake DISPLAY keep real calendars and real dialogs out of reach.
# Usage: agent_process_test.sh <calendar-agent> [slow]
set -u
agent=$1
mode=${2:-fast}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() {  # name expected actual
  checks=$((checks + 1))
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}

fresh_home() {  # a new private store with the given access decision ("" for none)
  rm -rf "$work/home"
  mkdir -p "$work/home/data" "$work/home/state"
  export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state \
    XDG_CACHE_HOME=$work/home/cache
  if [ -n "$1" ]; then
    mkdir -p "$XDG_STATE_HOME/calendar-agent"
    echo "$1" >"$XDG_STATE_HOME/calendar-agent/calendar-access"
  fi
  export FAKE_ZENITY_LOG=$work/home/zenity.log FAKE_ZENITY_MODE=yes
  export PATH="$here/fake-bin:/usr/bin:/bin" DISPLAY=fake-display:0
  unset WAYLAND_DISPLAY
  export TZ=Europe/Berlin CALENDAR_AGENT_STORE=vdir
}

run() {  # run <stdin-file> args...: sets out (stdout as hex-safe text), rc
  local input=$1
  shift
  "$agent" "$@" <"$input" >"$work/stdout"
  rc=$?
  out=$(cat "$work/stdout")
}

import='{"action":"import","daysAhead":3}'
printf '%s' "$import" >"$work/import.json"
printf '' >"$work/empty"
printf 'not json' >"$work/bad.json"
invalid='{"ok":false,"error":"invalid input"}'
refused='{"ok":false,"events":[],"error":"calendar_permission_disabled"}'

if [ "$mode" == fast ]; then
  # Zero arguments: the request on standard input, the response on standard output plus LF.
  fresh_home full
  run "$work/import.json"
  expect_eq "no arguments: status" 0 "$rc"
  expect_eq "no arguments: response" '{"ok":true,"events":[]}' "$out"
  expect_eq "no arguments: line end" "0a" "$(tail -c1 "$work/stdout" | od -An -tx1 | tr -d ' ')"

  # One argument: the request file; the response on standard output.
  run "$work/empty" "$work/import.json"
  expect_eq "one argument" '{"ok":true,"events":[]}' "$out"

  # Two and three arguments: the output file holds exactly the response, no line end.
  for extra in "" "ignored third"; do
    rm -f "$work/out.json"
    run "$work/empty" "$work/import.json" "$work/out.json" ${extra:+"$extra"}
    expect_eq "output file [$extra]: stdout" "" "$out"
    expect_eq "output file [$extra]: content" '{"ok":true,"events":[]}' "$(cat "$work/out.json")"
    expect_eq "output file [$extra]: no line end" "$(printf '%s' '{"ok":true,"events":[]}' | wc -c)" \
      "$(wc -c <"$work/out.json")"
  done

  # An output file that held longer content is replaced whole.
  head -c 5000 /dev/zero | tr '\0' x >"$work/out.json"
  run "$work/empty" "$work/import.json" "$work/out.json"
  expect_eq "longer output file replaced" '{"ok":true,"events":[]}' "$(cat "$work/out.json")"

  # A new response file is the user's alone, whatever the umask; an existing one keeps its mode.
  rm -f "$work/out.json"
  (umask 000 && "$agent" "$work/import.json" "$work/out.json" </dev/null)
  expect_eq "new output file: mode" 600 "$(stat -c %a "$work/out.json")"
  chmod 640 "$work/out.json"
  run "$work/empty" "$work/import.json" "$work/out.json"
  expect_eq "existing output file: mode kept" 640 "$(stat -c %a "$work/out.json")"
  expect_eq "existing output file: content" '{"ok":true,"events":[]}' "$(cat "$work/out.json")"

  # A request file that does not parse: standard input instead; empty stdin: invalid input.
  run "$work/import.json" "$work/bad.json"
  expect_eq "stdin fallback" '{"ok":true,"events":[]}' "$out"
  run "$work/empty" "$work/bad.json"
  expect_eq "invalid input: status" 1 "$rc"
  expect_eq "invalid input: response" "$invalid" "$out"
  run "$work/empty" "$work/missing.json"
  expect_eq "missing request file and empty stdin" "$invalid" "$out"

  # Standard input that is not UTF-8.
  printf '{"action":"import","title":"\xff\xfe"}' >"$work/latin.json"
  run "$work/latin.json"
  expect_eq "non-UTF-8 stdin: status" 1 "$rc"
  expect_eq "non-UTF-8 stdin: response" "$invalid" "$out"

  # An output file in a missing directory: nothing written anywhere, statuses unchanged.
  run "$work/empty" "$work/bad.json" "$work/no/such/dir/out.json"
  expect_eq "missing output dir, invalid input: status" 1 "$rc"
  expect_eq "missing output dir, invalid input: stdout" "" "$out"
  run "$work/empty" "$work/import.json" "$work/no/such/dir/out.json"
  expect_eq "missing output dir, import: status" 0 "$rc"
  expect_eq "missing output dir, import: stdout" "" "$out"
  [ -e "$work/no" ] && fail "missing output dir was created"

  # A reader that has gone away before the response: the agent ends with status 0 and
  # answers nothing, whatever its request would have been, and does not die of SIGPIPE.
  # Standard input arrives late so that the reader is surely gone by then.
  status_file=$work/closed-reader-status
  for request in import bad; do
    { (sleep 0.3; cat "$work/$request.json") | "$agent"; echo $? >"$status_file"; } | true
    expect_eq "closed reader, $request request: status" 0 "$(cat "$status_file")"
  done

  # Export, then import the event back.
  start=$((($(date +%s) + 7200) * 1000))
  printf '{"action":"export","title":"Review, part 1","startDateMs":%s,"recurrence":"daily"}' "$start" \
    >"$work/export.json"
  run "$work/empty" "$work/export.json"
  expect_eq "export: status" 0 "$rc"
  expect_eq "export: response" '{"ok":true}' "$out"
  run "$work/empty" "$work/import.json"
  count=$(grep -o '"title":"Review, part 1"' <<<"$out" | wc -l)
  expect_eq "export read back: occurrences in 3 days" 3 "$count"
  expect_eq "export read back: first start" "$start" \
    "$(grep -o '"startMs":[0-9.]*' <<<"$out" | head -1 | sed 's/.*://; s/\.0$//')"

  # Hostile items beside a good one: the agent answers, and writes nothing on standard error.
  cal=$XDG_DATA_HOME/calendars/personal
  soon=$(date -u -d @$(($(date +%s) + 3600)) +%Y%m%dT%H%M%SZ)
  # A VTIMEZONE that is never closed (libical's parser complains on standard error about it).
  printf 'BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Broken\r\nBEGIN:VEVENT\r\nUID:broken-zone\r\nDTSTART;TZID=Broken:%s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    "${soon%Z}" >"$cal/broken-zone.ics"
  printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:%s\r\nRRULE:FREQ=YEARLY;BYWEEKNO=-53;BYSETPOS=-366\r\nEND:VEVENT\r\n' "$soon" \
    >"$cal/odd-rule.ics"
  # A mangled item whose time zone block libical's parser used to complain about.
  cp "$here/fixtures/unclosed-zone.ics" "$cal/unclosed-zone.ics"
  head -c 100000 /dev/urandom >"$cal/random.ics"
  mkfifo "$cal/fifo.ics"
  ln -s loop.ics "$cal/loop.ics"
  "$agent" "$work/import.json" >"$work/stdout" 2>"$work/stderr" </dev/null
  rc=$?
  expect_eq "hostile items: status" 0 "$rc"
  expect_eq "hostile items: standard error" "" "$(cat "$work/stderr")"
  grep -q '"id":"broken-zone"' "$work/stdout" || fail "hostile items: the item with a broken zone is missing"
  grep -q '"title":"Review, part 1"' "$work/stdout" || fail "hostile items: the saved event is missing"

  # Access denied or restricted at start: status 1, no dialog.
  for word in denied restricted; do
    fresh_home "$word"
    run "$work/empty" "$work/import.json"
    expect_eq "$word: status" 1 "$rc"
    expect_eq "$word: response" "$refused" "$out"
    printf '{"action":"export","title":"x","startDateMs":0}' >"$work/export0.json"
    run "$work/empty" "$work/export0.json"
    expect_eq "$word export: response" '{"ok":false,"error":"calendar_permission_disabled"}' "$out"
    [ -e "$FAKE_ZENITY_LOG" ] && fail "$word: the dialog ran"
  done

  # Not determined: the dialog answers.
  fresh_home ""
  FAKE_ZENITY_MODE=yes run "$work/empty" "$work/import.json"
  expect_eq "dialog yes: status" 0 "$rc"
  expect_eq "dialog yes: response" '{"ok":true,"events":[]}' "$out"
  expect_eq "dialog yes: recorded" full "$(cat "$XDG_STATE_HOME/calendar-agent/calendar-access")"
  grep -q -- '--question' "$FAKE_ZENITY_LOG" || fail "dialog yes: zenity was not asked a question"

  fresh_home "write-only"
  FAKE_ZENITY_MODE=no run "$work/empty" "$work/import.json"
  expect_eq "dialog no: status" 0 "$rc"
  expect_eq "dialog no: response" "$refused" "$out"
  expect_eq "dialog no: recorded" denied "$(cat "$XDG_STATE_HOME/calendar-agent/calendar-access")"

  fresh_home ""
  FAKE_ZENITY_MODE=nodisplay run "$work/empty" "$work/import.json"
  expect_eq "dialog without display: status" 0 "$rc"
  grep -q '"error":"Calendar access could not be asked for: zenity could not open the display' <<<"$out" ||
    fail "dialog without display: got $out"
  [ -e "$XDG_STATE_HOME/calendar-agent/calendar-access" ] && fail "dialog without display: a decision was recorded"

  # The status request asks nobody, though the question could be put: no dialog, no decision.
  fresh_home ""
  printf '{"action":"status"}' >"$work/status.json"
  run "$work/empty" "$work/status.json"
  expect_eq "status, not asked: status" 0 "$rc"
  grep -q '"access":"not-asked"' <<<"$out" || fail "status, not asked: got $out"
  [ -e "$FAKE_ZENITY_LOG" ] && fail "status, not asked: the dialog ran"
  [ -e "$XDG_STATE_HOME/calendar-agent/calendar-access" ] && fail "status, not asked: a decision was recorded"

  fresh_home ""
  DISPLAY= run "$work/empty" "$work/export0.json"
  expect_eq "no graphical session: status" 0 "$rc"
  grep -q '^{"ok":false,"error":"Calendar access could not be asked for: there is no graphical session' <<<"$out" ||
    fail "no graphical session: got $out"
  [ -e "$FAKE_ZENITY_LOG" ] && fail "no graphical session: the dialog ran"
  [ -e "$XDG_STATE_HOME/calendar-agent" ] && fail "no graphical session: the state directory was made"
  # The hint's command works on a home that has no state folder yet, under a path with a space.
  rm -rf "$work/home"
  mkdir -p "$work/home/data"
  export XDG_STATE_HOME="$work/home/new state"
  DISPLAY= run "$work/empty" "$work/export0.json"
  hint=$(sed -E 's/.*run: (.*)"\}$/\1/; s/\\"/"/g' <<<"$out")
  (cd "$work" && sh -c "$hint") || fail "no graphical session: the hint [$hint] failed"
  expect_eq "no graphical session: the hint's decision" full \
    "$(cat "$XDG_STATE_HOME/calendar-agent/calendar-access" 2>/dev/null)"
else
  # The one real wait: nobody answers within 90 seconds.
  fresh_home ""
  began=$(date +%s)
  FAKE_ZENITY_MODE=never run "$work/empty" "$work/import.json"
  took=$(($(date +%s) - began))
  expect_eq "no answer: status" 0 "$rc"
  expect_eq "no answer: response" "$refused" "$out"
  [ "$took" -ge 89 ] || fail "no answer: ended after ${took}s"
  pid=$(sed -n 's/^pid //p' "$FAKE_ZENITY_LOG")
  sleep 1
  # A killed dialog may linger as a zombie until its new parent reaps it; that is not alive.
  state=$(sed 's/.*) //; s/ .*//' "/proc/$pid/stat" 2>/dev/null)
  [ -n "$pid" ] && [ -n "$state" ] && [ "${state#Z}" == "$state" ] && fail "no answer: the dialog outlived the agent"
  [ -e "$XDG_STATE_HOME/calendar-agent/calendar-access" ] && fail "no answer: a decision was recorded"
fi

echo "$checks checks, $failures failures"
[ "$failures" -eq 0 ]
