#!/bin/bash
# The built calendar-agent on Akonadi, run as a host runs it, in a private session per
# scenario (eds_session.sh, akonadi_session.sh) with iCal-file calendars. What the agent lists
# is checked against the vdir store on the same events and against times computed here; what
# it saves is read back through a second Akonadi client and from the calendar's file.
# Usage: akonadi_process_test.sh <calendar-agent> <silent_name_owner> <akonadi_client> <scenario>
set -u
agent=$1
silent_owner=$2
client=$3
scenario=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=eds_session.sh
. "$here/eds_session.sh"
# shellcheck source=akonadi_session.sh
. "$here/akonadi_session.sh"
# shellcheck source=store_checks.sh
. "$here/store_checks.sh"
trap 'stop_session; rm -rf "$work"' EXIT
failures=0

vdir_count() { find "$XDG_DATA_HOME/calendars" -name '*.ics' 2>/dev/null | wc -l; }

# Wraps VEVENT blocks as one calendar file for an iCal-file resource and as items of a vdir
# calendar (one file per UID), for the vdir store's answer on the same events.
seed() {  # file of VEVENT blocks, calendar file
  mkdir -p "$(dirname "$2")" "$work/vdirdata/calendars/same"
  {
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n'
    cat "$1"
    printf 'END:VCALENDAR\r\n'
  } >"$2"
  awk -v dir="$work/vdirdata/calendars/same" '
    /^UID:/ { uid = substr($0, 5); sub(/\r$/, "", uid) }
    { block = block $0 "\n" }
    /^END:VEVENT/ { items[uid] = items[uid] block; block = "" }
    END { for (u in items) { f = dir "/" u ".ics"
      printf "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n%sEND:VCALENDAR\r\n", items[u] > f } }
  ' "$1"
}

new_calendar() {  # file name [read-only]: prints the collection's identifier
  "$client" calendar "$@" 2>>"$work/client.err"
}

wait_for_text_in() {  # file text: the resource writes its file shortly after a change
  for ((i = 0; i < 200; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# The processes of the test's private home, by name: Akonadi's, and whatever the agent left.
session_processes() {
  local p parent
  for p in /proc/[0-9]*; do
    # Not this listing's own pipeline, which the test's shell and this loop start.
    parent=$({ sed -E 's/^.*\) . ([0-9]+) .*/\1/' "$p/stat"; } 2>/dev/null)
    [[ ${p#/proc/} == "$BASHPID" || $parent == "$$" || $parent == "$BASHPID" ]] && continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "HOME=$session_home" &&
      { cat "$p/comm"; } 2>/dev/null
  done | sort | uniq -c
}

# Single, repeating, all-day and zoned events, an exception date and a moved occurrence, as
# the vdir store lists them, in several local zones; a switched-off calendar is left out.
scenario_import() {
  new_home "$work/home"
  local now first ex moved items=$work/items.ics
  now=$(date +%s)
  first=$(TZ=Europe/Berlin date -d "monday -10 weeks" +%Y%m%d)
  ex=$(TZ=Europe/Berlin date -d "$first + 12 weeks" +%Y%m%d)
  moved=$(TZ=Europe/Berlin date -d "$first + 13 weeks" +%Y%m%d)
  {
    printf 'BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Weekly\r\nDTSTAMP:20200101T000000Z\r\n'
    # 09:30 in Berlin: never at the same instant as a local midnight of the zones below.
    printf 'DTSTART;TZID=Europe/Berlin:%sT093000\r\nDTEND;TZID=Europe/Berlin:%sT100000\r\n' "$first" "$first"
    printf 'RRULE:FREQ=WEEKLY\r\nEXDATE;TZID=Europe/Berlin:%sT093000\r\nEND:VEVENT\r\n' "$ex"
    printf 'BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Moved\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'RECURRENCE-ID;TZID=Europe/Berlin:%sT093000\r\n' "$moved"
    printf 'DTSTART;TZID=Europe/Berlin:%sT110000\r\nDTEND;TZID=Europe/Berlin:%sT113000\r\nEND:VEVENT\r\n' "$moved" "$moved"
    # A single event in another zone, a few hours ahead, at a quarter past or to the hour:
    # never at the same instant as a local midnight, where its order beside an all-day event
    # would be the store's own.
    printf 'BEGIN:VEVENT\r\nUID:zoned\r\nSUMMARY:In New York\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'DTSTART;TZID=America/New_York:%s\r\nDURATION:PT45M\r\nEND:VEVENT\r\n' \
      "$(TZ=America/New_York date -d "@$((now + 5 * 3600 + 900 - now % 1800))" +%Y%m%dT%H%M%S)"
    printf 'BEGIN:VEVENT\r\nUID:single\r\nSUMMARY:Single\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'DTSTART:%s\r\nDTEND:%s\r\nEND:VEVENT\r\n' "$(utc_stamp $((now + 86400 + 1234)))" \
      "$(utc_stamp $((now + 86400 + 4834)))"
    # All-day events from two days before to five days after today (UTC).
    for offset in -2 -1 0 1 2 3 4 5; do
      day=$(date -u -d "@$((now + offset * 86400))" +%Y%m%d)
      next=$(date -u -d "$day + 1 day" +%Y%m%d)
      printf 'BEGIN:VEVENT\r\nUID:allday-%s\r\nSUMMARY:Day %s\r\nDTSTAMP:20200101T000000Z\r\n' "$day" "$day"
      printf 'DTSTART;VALUE=DATE:%s\r\nDTEND;VALUE=DATE:%s\r\nEND:VEVENT\r\n' "$day" "$next"
    done
  } >"$items"
  seed "$items" "$work/calendars/personal.ics"
  local off=$work/items-off.ics
  printf 'BEGIN:VEVENT\r\nUID:hidden\r\nSUMMARY:Hidden\r\nDTSTAMP:20200101T000000Z\r\nDTSTART:%s\r\nDTEND:%s\r\nEND:VEVENT\r\n' \
    "$(utc_stamp $((now + 7200)))" "$(utc_stamp $((now + 9000)))" >"$off"
  mkdir -p "$work/off"
  { printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n'; cat "$off"; printf 'END:VCALENDAR\r\n'; } \
    >"$work/off/off.ics"
  akonadi_config
  start_bus && start_akonadi || { fail "the session did not start"; return; }
  new_calendar "$work/calendars/personal.ics" Personal >/dev/null || { fail "no calendar: $(cat "$work/client.err")"; return; }
  local hidden_id
  hidden_id=$(new_calendar "$work/off/off.ics" Off) || { fail "no second calendar"; return; }
  run_agent '{"action":"import","daysAhead":1}' TZ=UTC
  expect_match "both calendars listed while both are on" '"id":"hidden"' "$out"
  "$client" switch-off "$hidden_id" 2>>"$work/client.err" || fail "switch-off: $(cat "$work/client.err")"
  local resources before_processes
  resources=$("$client" resources)
  before_processes=$(session_processes)

  for zone in Asia/Tokyo America/Los_Angeles Europe/Berlin; do
    run_agent '{"action":"import","daysAhead":3}' TZ=$zone
    local akonadi_out=$out
    expect_match "$zone: import ok" '^\{"ok":true,"events":\[' "$out"
    run_agent '{"action":"import","daysAhead":3}' TZ=$zone CALENDAR_AGENT_STORE=vdir \
      XDG_DATA_HOME="$work/vdirdata" CALENDAR_AGENT_CACHE=off
    local vdir_out=$out
    expect_eq "$zone: Akonadi and vdir list the same three days" "$vdir_out" "$akonadi_out"
  done
  # Forty weeks: the cap, the order, the zone's clock across its change, the exception.
  run_agent '{"action":"import","daysAhead":300}' TZ=America/Los_Angeles
  local akonadi_out=$out
  run_agent '{"action":"import","daysAhead":300}' TZ=America/Los_Angeles CALENDAR_AGENT_STORE=vdir \
    XDG_DATA_HOME="$work/vdirdata" CALENDAR_AGENT_CACHE=off
  expect_eq "300 days: Akonadi and vdir list the same" "$out" "$akonadi_out"
  expect_eq "300 days: capped at 40" 40 "$(events_of "$akonadi_out" | wc -l)"
  local weekly days
  weekly=$(events_of "$akonadi_out" | grep '"title":"Weekly"' | field startMs | sed 's/000\.0$//')
  expect_eq "weekly: always 09:30 in Berlin" "09:30" \
    "$(while read -r t; do TZ=Europe/Berlin date -d "@$t" +%H:%M; done <<<"$weekly" | sort -u)"
  days=$(while read -r t; do TZ=Europe/Berlin date -d "@$t" +%Y%m%d; done <<<"$weekly")
  if grep -qx "$ex" <<<"$days"; then fail "the exception date $ex is listed"; fi
  if grep -qx "$moved" <<<"$days"; then fail "the moved occurrence is listed at its old time"; fi
  if (($(TZ=Europe/Berlin date -d "$moved 11:00" +%s) > now)); then
    expect_eq "the moved occurrence at 11:00" "$(TZ=Europe/Berlin date -d "$moved 11:00" +%s)" \
      "$(events_of "$akonadi_out" | grep '"title":"Moved"' | field startMs | sed 's/000\.0$//')"
  fi
  if grep -q '"id":"hidden"' <<<"$akonadi_out"; then fail "the switched-off calendar is listed"; fi
  # No first-run calendars or address books were made, and the agent left nothing running.
  expect_eq "no resources added by the agent's runs" "$resources" "$("$client" resources)"
  expect_eq "no process left behind" "$before_processes" "$(session_processes)"
}

# Occurrences whose objects lie elsewhere than their times: one moved far out of the window
# (not listed at its old time, as the vdir store lists it), and the override, in the window,
# of an event without a rule whose master lies weeks back: its one occurrence, moved.
scenario_moved_away() {
  new_home "$work/home"
  local now tomorrow later lone items=$work/items.ics
  now=$(date +%s)
  tomorrow=$((now - now % 86400 + 86400 + 9 * 3600))
  later=$((tomorrow + 20 * 86400))
  lone=$((now - now % 86400 - 30 * 86400 + 9 * 3600))
  {
    printf 'BEGIN:VEVENT\r\nUID:moved-away\r\nSUMMARY:Daily\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'DTSTART:%s\r\nDTEND:%s\r\n' "$(utc_stamp $((tomorrow - 5 * 86400)))" \
      "$(utc_stamp $((tomorrow - 5 * 86400 + 1800)))"
    printf 'RRULE:FREQ=DAILY;COUNT=20\r\nEND:VEVENT\r\n'
    printf 'BEGIN:VEVENT\r\nUID:moved-away\r\nSUMMARY:Moved away\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'RECURRENCE-ID:%s\r\nDTSTART:%s\r\nDTEND:%s\r\nEND:VEVENT\r\n' "$(utc_stamp "$tomorrow")" \
      "$(utc_stamp "$later")" "$(utc_stamp $((later + 1800)))"
    printf 'BEGIN:VEVENT\r\nUID:lone\r\nSUMMARY:Lone master\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'DTSTART:%s\r\nDTEND:%s\r\nEND:VEVENT\r\n' "$(utc_stamp "$lone")" "$(utc_stamp $((lone + 1800)))"
    printf 'BEGIN:VEVENT\r\nUID:lone\r\nSUMMARY:Lone override\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'RECURRENCE-ID:%s\r\nDTSTART:%s\r\nDTEND:%s\r\nEND:VEVENT\r\n' "$(utc_stamp "$lone")" \
      "$(utc_stamp $((tomorrow + 3 * 3600)))" "$(utc_stamp $((tomorrow + 3 * 3600 + 1800)))"
  } >"$items"
  seed "$items" "$work/calendars/personal.ics"
  akonadi_config
  start_bus && start_akonadi || { fail "the session did not start"; return; }
  new_calendar "$work/calendars/personal.ics" Personal >/dev/null || { fail "no calendar: $(cat "$work/client.err")"; return; }
  local days
  for days in 3 40; do
    run_agent "{\"action\":\"import\",\"daysAhead\":$days}" TZ=UTC
    local akonadi_out=$out
    run_agent "{\"action\":\"import\",\"daysAhead\":$days}" TZ=UTC CALENDAR_AGENT_STORE=vdir \
      XDG_DATA_HOME="$work/vdirdata" CALENDAR_AGENT_CACHE=off
    # The vdir store passes over an override of an event without a rule.
    expect_eq "$days days: as the vdir store" "$out" "$(sed -E 's/\{"id":"lone"[^}]*\},?//' <<<"$akonadi_out")"
    if events_of "$akonadi_out" | grep -q "\"startMs\":${tomorrow}000.0"; then
      fail "$days days: the occurrence moved away is listed at its old time"
    fi
    expect_eq "$days days: the override in the window, in place of its master" \
      "{\"id\":\"lone\",\"title\":\"Lone override\",\"startMs\":$((tomorrow + 3 * 3600))000.0,\"isAllDay\":false}" \
      "$(events_of "$akonadi_out" | grep '"id":"lone"')"
  done
  expect_match "40 days: the occurrence moved away at its new time" "\"title\":\"Moved away\",\"startMs\":${later}000.0" "$akonadi_out"
}

# Each recurrence saved through Akonadi, read back by a second client and from the file;
# KOrganizer's default calendar first, else the first writable one, else an error.
scenario_export() {
  new_home "$work/home"
  mkdir -p "$work/calendars"
  : >"$work/calendars/locked.ics"
  : >"$work/calendars/first.ics"
  : >"$work/calendars/second.ics"
  akonadi_config
  start_bus && start_akonadi || { fail "the session did not start"; return; }
  local locked first second
  locked=$(new_calendar "$work/calendars/locked.ics" Locked read-only) || { fail "no calendar: $(cat "$work/client.err")"; return; }
  run_agent '{"action":"export","title":"Nowhere","startDateMs":1894008600000}' TZ=Europe/Berlin
  expect_eq "only a read-only calendar: the error says so" \
    '{"ok":false,"error":"Could not save the event: Akonadi has no calendar that new events can be saved in"}' "$out"
  first=$(new_calendar "$work/calendars/first.ics" First) || { fail "no calendar"; return; }
  second=$(new_calendar "$work/calendars/second.ics" Second) || { fail "no calendar"; return; }

  # Monday 2030-01-07 10:30 in Berlin (09:30 UTC).
  local recurrence rule title
  while IFS='|' read -r title recurrence rule; do
    run_agent "{\"action\":\"export\",\"title\":\"$title\",\"startDateMs\":1894008600000$recurrence}" TZ=Europe/Berlin
    expect_eq "$title: response" '{"ok":true}' "$out"
    local read_back
    read_back=$("$client" events 2>>"$work/client.err" | tr -d '\r' |
      awk -v t="SUMMARY:$title" '/^BEGIN:VEVENT/ { b = "" } { b = b $0 "\n" } /^END:VEVENT/ && index(b, t "\n") { printf "%s", b }')
    expect_match "$title: read back, start in the local zone" '^DTSTART;TZID=Europe/Berlin:20300107T103000$' "$read_back"
    expect_match "$title: read back, 15 minutes" '^DTEND;TZID=Europe/Berlin:20300107T104500$' "$read_back"
    if [ -n "$rule" ]; then
      expect_match "$title: read back, the rule" "^RRULE:$rule\$" "$read_back"
    elif grep -q '^RRULE' <<<"$read_back"; then
      fail "$title: a single event has a rule"
    fi
    if wait_for_text_in "$work/calendars/first.ics" "SUMMARY:$title"; then
      local written
      written=$(tr -d '\r' <"$work/calendars/first.ics")
      [ -z "$rule" ] || expect_match "$title: the file's rule" "^RRULE:$rule\$" "$written"
    else
      fail "$title: not written to the first writable calendar's file"
    fi
  done <<'EOF'
Single||
Daily|,"recurrence":"daily"|FREQ=DAILY
Weekdays|,"recurrence":"weekdays","weeklyDays":[0,6]|FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR
Weekly|,"recurrence":"weekly","weeklyDays":[1,3]|FREQ=WEEKLY;BYDAY=MO,WE
EOF
  expect_match "the zone's definition in the file" '^TZID:Europe/Berlin' "$(tr -d '\r' <"$work/calendars/first.ics")"
  run_agent '{"action":"import","daysAhead":5000}' TZ=Europe/Berlin
  expect_match "the saved events are listed" '"title":"Weekly","startMs":1894008600000' "$out"

  # KOrganizer's default calendar, when it can take the event; its read-only choice is passed over.
  printf '[General]\nDefault Calendar=%s\n' "$second" >"$XDG_CONFIG_HOME/korganizerrc"
  run_agent '{"action":"export","title":"To the default","startDateMs":1894008600000}' TZ=Europe/Berlin
  expect_eq "KOrganizer's default: response" '{"ok":true}' "$out"
  wait_for_text_in "$work/calendars/second.ics" "SUMMARY:To the default" ||
    fail "not written to KOrganizer's default calendar"
  printf '[General]\nDefault Calendar=%s\n' "$locked" >"$XDG_CONFIG_HOME/korganizerrc"
  run_agent '{"action":"export","title":"Past the locked","startDateMs":1894008600000}' TZ=Europe/Berlin
  wait_for_text_in "$work/calendars/first.ics" "SUMMARY:Past the locked" ||
    fail "a read-only default: not written to the first writable calendar"
  expect_eq "nothing in the vdir store" 0 "$(vdir_count)"
  [ -s "$work/calendars/locked.ics" ] && fail "the read-only calendar's file was written"
  return 0
}

# The choice by desktop: Akonadi on KDE (running, or started by the bus), never on GNOME or
# another desktop, where Akonadi is not even started; the variable forces either way.
scenario_store_choice() {
  new_home "$work/home"
  akonadi_activatable
  start_bus || { fail "the bus did not start"; return; }
  local desktop
  for desktop in GNOME XFCE ""; do
    run_agent '{"action":"export","title":"Local","startDateMs":1894008600000}' XDG_CURRENT_DESKTOP=$desktop
    expect_eq "[$desktop]: saved" '{"ok":true}' "$out"
    bus_has_name org.freedesktop.Akonadi.Control && fail "[$desktop]: Akonadi was started"
  done
  expect_eq "GNOME, XFCE and none: the vdir store" 3 "$(vdir_count)"
  run_agent '{"action":"import","daysAhead":5}' XDG_CURRENT_DESKTOP=GNOME CALENDAR_AGENT_STORE=akonadi
  expect_match "forced on GNOME, not running: the reason" \
    '^\{"ok":false,"events":\[\],"error":"The calendar service \(Akonadi\) is not available: the Akonadi server is not running\. To use the agent.s local calendar store instead, set CALENDAR_AGENT_STORE=vdir"\}$' "$out"
  bus_has_name org.freedesktop.Akonadi.Control && fail "forced on GNOME: Akonadi was started"

  # KDE: the bus starts Akonadi for the agent; with no calendar the export says so.
  run_agent '{"action":"import","daysAhead":5}' XDG_CURRENT_DESKTOP=KDE
  expect_eq "KDE, activatable: Akonadi started and listed" '{"ok":true,"events":[]}' "$out"
  wait_for_name org.freedesktop.Akonadi || fail "KDE: the server did not come"
  : >"$work/kde.ics"
  new_calendar "$work/kde.ics" KDE >/dev/null || { fail "no calendar: $(cat "$work/client.err")"; return; }
  run_agent '{"action":"export","title":"In KDE","startDateMs":1894008600000}' XDG_CURRENT_DESKTOP=KDE
  expect_eq "KDE: saved" '{"ok":true}' "$out"
  wait_for_text_in "$work/kde.ics" "SUMMARY:In KDE" || fail "KDE: not in Akonadi's calendar"
  run_agent '{"action":"import","daysAhead":5000}' XDG_CURRENT_DESKTOP=ubuntu:KDE
  expect_match "a list naming KDE: Akonadi" '"title":"In KDE"' "$out"
  run_agent '{"action":"import","daysAhead":5000}' XDG_CURRENT_DESKTOP=GNOME
  expect_match "GNOME with Akonadi running: the vdir store" '"title":"Local"' "$out"
  run_agent '{"action":"import","daysAhead":5000}' XDG_CURRENT_DESKTOP=KDE CALENDAR_AGENT_STORE=vdir
  expect_match "KDE, vdir forced: the vdir store" '"title":"Local"' "$out"
  run_agent '{"action":"import","daysAhead":5000}' XDG_CURRENT_DESKTOP=GNOME CALENDAR_AGENT_STORE=akonadi
  expect_match "GNOME, Akonadi forced and running: Akonadi" '"title":"In KDE"' "$out"
  expect_eq "KDE: nothing more in the vdir store" 3 "$(vdir_count)"
  run_agent '{"action":"status"}' XDG_CURRENT_DESKTOP=KDE
  expect_match "KDE: the status names Akonadi" '^\{"ok":true,"store":"akonadi",' "$out"
}

# A program without its modules, on KDE with Akonadi: the reason, never the vdir store.
scenario_module_missing() {
  new_home "$work/home"
  akonadi_config
  start_bus && start_akonadi || { fail "the session did not start"; return; }
  mkdir -p "$work/alone"
  cp "$agent" "$work/alone/calendar-agent"
  agent=$work/alone/calendar-agent
  run_agent '{"action":"import","daysAhead":5}'
  expect_match "without the module: the import fails with the reason" \
    '^\{"ok":false,"events":\[\],"error":"The calendar service \(Akonadi\) is not available: the agent.s module for Akonadi could not be loaded \(.*calendar-agent-akonadi6\.so.*calendar-agent-akonadi5\.so.*CALENDAR_AGENT_STORE=vdir"\}$' "$out"
  expect_eq "without the module: import status" 0 "$rc"
  run_agent '{"action":"export","title":"Lost","startDateMs":1894008600000}'
  expect_match "without the module: the export fails with the reason" \
    '^\{"ok":false,"error":"Could not save the event: the calendar service is not available: the agent.s module for Akonadi could not be loaded \(.*CALENDAR_AGENT_STORE=vdir"\}$' "$out"
  run_agent '{"action":"status"}'
  expect_match "without the module: the status names Akonadi and why it cannot be used" \
    '^\{"ok":true,"store":"akonadi",.*"storeError":"The calendar service \(Akonadi\) is not available: the agent.s module for Akonadi could not be loaded' "$out"
  expect_eq "without the module: nothing in the vdir store" 0 "$(vdir_count)"
}

# An Akonadi that owns its names, or can be started, but never answers: once the time limit
# has passed, an error that names the cause; nothing goes to the vdir store.
scenario_unanswering() {
  new_home "$work/home"
  akonadi_config
  cat >"$work/hang" <<EOF
#!/bin/sh
echo \$\$ > "$work/hang.pid"
exec sleep 60
EOF
  chmod +x "$work/hang"
  printf '[D-BUS Service]\nName=org.freedesktop.Akonadi.Control\nExec=%s\n' "$work/hang" \
    >"$session_home/services/akonadi.service"
  start_bus || { fail "the bus did not start"; return; }
  local kind name reason='the Akonadi server did not answer in time\. To use the agent.s local calendar store instead, set CALENDAR_AGENT_STORE=vdir'
  for kind in activatable control both; do
    case $kind in
    control) names=(org.freedesktop.Akonadi.Control) ;;
    both) names=(org.freedesktop.Akonadi) ;;
    *) names=() ;;
    esac
    for name in "${names[@]}"; do
      start_process "$silent_owner" "$name" >"$work/owner.out"
      wait_for_name "$name" || fail "$kind: the silent owner did not come"
    done
    run_agent '{"action":"export","title":"Lost","startDateMs":1894008600000}'
    expect_match "$kind, silent: the export fails" \
      "^\\{\"ok\":false,\"error\":\"Could not save the event: the calendar service is not available: $reason\"\\}\$" "$out"
    ((took_ms < 8000)) || fail "$kind, silent: the agent took $took_ms ms"
    run_agent '{"action":"import","daysAhead":5}'
    expect_match "$kind, silent: the import fails" \
      "^\\{\"ok\":false,\"events\":\\[\\],\"error\":\"The calendar service \\(Akonadi\\) is not available: $reason\"\\}\$" "$out"
  done
  expect_eq "silent: nothing in the vdir store" 0 "$(vdir_count)"
  [ -f "$work/hang.pid" ] && kill "$(cat "$work/hang.pid")" 2>/dev/null
  return 0
}

case "$scenario" in
  import) scenario_import ;;
  moved-away) scenario_moved_away ;;
  export) scenario_export ;;
  store-choice) scenario_store_choice ;;
  module-missing) scenario_module_missing ;;
  unanswering) scenario_unanswering ;;
  *)
    echo "unknown scenario $scenario"
    exit 2
    ;;
esac
if ((failures)); then
  echo "$scenario: $failures failures"
  exit 1
fi
echo "$scenario: passed"
