#!/bin/bash
# The built calendar-agent on Evolution Data Server, run as a host runs it, in a private
# session per scenario (eds_session.sh). What the agent writes is read back from EDS's own
# calendar file; what it lists is checked against independently computed times and against
# the vdir store on the same items.
# Usage: eds_process_test.sh <calendar-agent> <silent_name_owner> <scenario>
set -u
agent=$1
silent_owner=$2
scenario=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# shellcheck source=eds_session.sh
. "$here/eds_session.sh"
# shellcheck source=store_checks.sh
. "$here/store_checks.sh"
trap 'stop_session; rm -rf "$work"' EXIT
failures=0

system_calendar=""

# Wraps VEVENT blocks as EDS's system calendar (read when the factory starts) and as items
# of a vdir calendar (one file per UID) for the vdir store's answer on the same events.
seed() {  # file of VEVENT blocks
  system_calendar=$XDG_DATA_HOME/evolution/calendar/system/calendar.ics
  mkdir -p "$(dirname "$system_calendar")" "$XDG_DATA_HOME/calendars/same"
  {
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n'
    cat "$1"
    printf 'END:VCALENDAR\r\n'
  } >"$system_calendar"
  awk -v dir="$XDG_DATA_HOME/calendars/same" '
    /^UID:/ { uid = substr($0, 5); sub(/\r$/, "", uid) }
    { block = block $0 "\n" }
    /^END:VEVENT/ { items[uid] = items[uid] block; block = "" }
    END { for (u in items) { f = dir "/" u ".ics"
      printf "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n%sEND:VCALENDAR\r\n", items[u] > f } }
  ' "$1"
}

eds_event_count() { grep -c '^BEGIN:VEVENT' "$system_calendar" 2>/dev/null || echo 0; }

wait_for_text_in() {  # file text: the factory writes its file shortly after a change
  for ((i = 0; i < 100; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# EDS beside the vdir store on the same events: recurrence in a zone across a daylight saving
# change, an exception date, a moved occurrence, all-day events around both window edges.
scenario_recurrence_and_zones() {
  new_home "$work/home"
  local now first ex moved items=$work/items.ics
  now=$(date +%s)
  # Mondays at 09:00 in Berlin, from ten weeks ago.
  first=$(TZ=Europe/Berlin date -d "monday -10 weeks" +%Y%m%d)
  ex=$(TZ=Europe/Berlin date -d "$first + 12 weeks" +%Y%m%d)
  moved=$(TZ=Europe/Berlin date -d "$first + 13 weeks" +%Y%m%d)
  {
    printf 'BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Weekly\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'DTSTART;TZID=Europe/Berlin:%sT090000\r\nDTEND;TZID=Europe/Berlin:%sT093000\r\n' "$first" "$first"
    printf 'RRULE:FREQ=WEEKLY\r\nEXDATE;TZID=Europe/Berlin:%sT090000\r\nEND:VEVENT\r\n' "$ex"
    printf 'BEGIN:VEVENT\r\nUID:weekly\r\nSUMMARY:Moved\r\nDTSTAMP:20200101T000000Z\r\n'
    printf 'RECURRENCE-ID;TZID=Europe/Berlin:%sT090000\r\n' "$moved"
    printf 'DTSTART;TZID=Europe/Berlin:%sT110000\r\nDTEND;TZID=Europe/Berlin:%sT113000\r\nEND:VEVENT\r\n' "$moved" "$moved"
    # All-day events from two days before to five days after today (UTC), so that both
    # edges of a three-day window fall among them in every zone.
    for offset in -2 -1 0 1 2 3 4 5; do
      day=$(date -u -d "@$((now + offset * 86400))" +%Y%m%d)
      next=$(date -u -d "$day + 1 day" +%Y%m%d)
      printf 'BEGIN:VEVENT\r\nUID:allday-%s\r\nSUMMARY:Day %s\r\nDTSTAMP:20200101T000000Z\r\n' "$day" "$day"
      printf 'DTSTART;VALUE=DATE:%s\r\nDTEND;VALUE=DATE:%s\r\nEND:VEVENT\r\n' "$day" "$next"
    done
  } >"$items"
  seed "$items"
  start_bus && start_eds || { fail "the session did not start"; return; }

  for zone in Asia/Tokyo America/Los_Angeles; do
    run_agent '{"action":"import","daysAhead":3}' TZ=$zone
    local eds_out=$out
    run_agent '{"action":"import","daysAhead":3}' TZ=$zone CALENDAR_AGENT_STORE=vdir
    expect_eq "$zone: EDS and vdir list the same three days" "$out" "$eds_out"
    # All-day events start at local midnight and are listed when they overlap the window.
    local start end expected="" listed
    start=$(date +%s)
    # Three calendar days later at the same local clock time.
    end=$(TZ=$zone date -d "$(TZ=$zone date -d "$(TZ=$zone date -d "@$start" +%Y-%m-%d) + 3 days" \
      +%Y-%m-%d) $(TZ=$zone date -d "@$start" +%H:%M:%S)" +%s)
    for offset in -2 -1 0 1 2 3 4 5; do
      day=$(date -u -d "@$((now + offset * 86400))" +%Y%m%d)
      midnight=$(TZ=$zone date -d "$day 00:00" +%s)
      next_midnight=$(TZ=$zone date -d "$(date -u -d "$day + 1 day" +%Y%m%d) 00:00" +%s)
      if ((midnight < end && next_midnight > start)); then
        expected+="allday-$day ${midnight}000.0 true"$'\n'
      fi
    done
    listed=$(events_of "$eds_out" | grep '"allday-' | while read -r e; do
      echo "$(field id <<<"$e") $(field startMs <<<"$e") $(field isAllDay <<<"$e")"
    done)
    expect_eq "$zone: all-day events of the window at local midnight" "${expected%$'\n'}" "$listed"
  done

  # Forty weeks: the cap, the order, the zone's clock across its change, the exception.
  run_agent '{"action":"import","daysAhead":300}' TZ=America/Los_Angeles
  local eds_out=$out
  run_agent '{"action":"import","daysAhead":300}' TZ=America/Los_Angeles CALENDAR_AGENT_STORE=vdir
  expect_eq "300 days: EDS and vdir list the same" "$out" "$eds_out"
  expect_eq "300 days: capped at 40" 40 "$(events_of "$eds_out" | wc -l)"
  local starts
  starts=$(events_of "$eds_out" | field startMs)
  expect_eq "300 days: sorted by start" "$(sort -g <<<"$starts")" "$starts"
  local weekly
  weekly=$(events_of "$eds_out" | grep '"title":"Weekly"' | field startMs | sed 's/000\.0$//')
  expect_eq "weekly: always 09:00 in Berlin" "09:00" \
    "$(while read -r t; do TZ=Europe/Berlin date -d "@$t" +%H:%M; done <<<"$weekly" | sort -u)"
  expect_eq "weekly: two UTC offsets across the change" 2 \
    "$(while read -r t; do date -u -d "@$t" +%H; done <<<"$weekly" | sort -u | wc -l)"
  local days
  days=$(while read -r t; do TZ=Europe/Berlin date -d "@$t" +%Y%m%d; done <<<"$weekly")
  if grep -qx "$ex" <<<"$days"; then fail "the exception date $ex is listed"; fi
  if grep -qx "$moved" <<<"$days"; then fail "the moved occurrence is listed at its old time"; fi
  local moved_at
  moved_at=$(events_of "$eds_out" | grep '"title":"Moved"' | field startMs | sed 's/000\.0$//')
  if (($(TZ=Europe/Berlin date -d "$moved 11:00" +%s) > now)); then
    expect_eq "the moved occurrence at 11:00" "$(TZ=Europe/Berlin date -d "$moved 11:00" +%s)" "$moved_at"
  fi
}

# Repeating events edited through ECalClient as GNOME Calendar edits them: an occurrence deleted
# "only this event" leaves an EXDATE without a zone, which EDS applies in the event's zone.
# The agent lists what it means in any local zone: the times are computed here, and where EDS's
# own expansion for a client in that zone is right, the agent agrees with it.
scenario_edited_occurrences() {
  new_home "$work/home"
  start_bus && start_eds || { fail "the session did not start"; return; }
  local first
  # Eight days ahead: every occurrence lies in the agent's window of 40 days.
  first=$(TZ=Europe/Berlin date -d "+8 days" +%Y%m%d)
  "$here/eds_edit.py" make "$first" 2>"$work/edit.err" ||
    { fail "editing through ECalClient: $(head -c 500 "$work/edit.err")"; return; }
  day() { date -d "$first + $1 days" +%Y%m%d; }
  in_zone() { TZ=$1 date -d "$2 $3" +%s; }
  berlin() { in_zone Europe/Berlin "$@"; }
  system_calendar=$XDG_DATA_HOME/evolution/calendar/system/calendar.ics
  if wait_for_text_in "$system_calendar" "UID:deleted-in-utc"; then
    expect_match "EDS wrote the deleted occurrence without a zone" "^EXDATE:$(day 7)T090000"$'\r'"?\$" \
      "$(cat "$system_calendar")"
  else
    fail "the edits did not reach the system calendar"
  fi

  local zone
  for zone in Europe/Berlin America/New_York; do
    local expected
    expected=$(
      for d in 0 14 21; do
        echo "$(berlin "$(day $d)" 09:00) deleted-in-zone Weekly"
        echo "$(in_zone "$zone" "$(day $d)" 09:00) deleted-floating Weekly"
        echo "$(in_zone UTC "$(day $d)" 09:00) deleted-in-utc Weekly"
      done
      for d in 0 14 21; do echo "$(berlin "$(day $d)" 09:00) moved-in-zone Weekly"; done
      echo "$(berlin "$(day 7)" 11:00) moved-in-zone Moved"
      for d in 0 4 7 14 21; do echo "$(berlin "$(day $d)" 09:00) added-in-zone Weekly"; done
    )
    run_agent '{"action":"import","daysAhead":40}' TZ=$zone
    local listed
    listed=$(events_of "$out" | while read -r e; do
      echo "$(field startMs <<<"$e" | sed 's/000\.0$//') $(field id <<<"$e") $(field title <<<"$e")"
    done)
    expect_eq "$zone: the edited events" "$(sort <<<"$expected")" "$(sort <<<"$listed")"
    # EDS's own expansion keeps the original of the occurrence moved under a zoneless
    # RECURRENCE-ID where the local zone is not the event's, beside the moved one.
    local eds_expansion
    eds_expansion=$("$here/eds_edit.py" occurrences "$zone" "$(date +%s)" \
      "$(($(date +%s) + 40 * 86400))" 2>"$work/edit.err")
    expect_eq "$zone: as EDS expands them" "$(grep -v moved-in-zone <<<"$eds_expansion" | sort)" \
      "$(grep -v moved-in-zone <<<"$listed" | sort)"
  done
}

# More than 40 events across the items: the 40 earliest, earliest first, as the vdir store.
scenario_cap() {
  new_home "$work/home"
  local now items=$work/items.ics
  now=$(date +%s)
  for ((i = 0; i < 45; i++)); do
    # UIDs run against time, so that the store's own order is not the answer's.
    t=$((now + 86400 + (45 - i) * 3600))
    printf 'BEGIN:VEVENT\r\nUID:item-%02d\r\nSUMMARY:Item %d\r\nDTSTAMP:20200101T000000Z\r\n' "$i" "$i"
    printf 'DTSTART:%s\r\nDTEND:%s\r\nEND:VEVENT\r\n' "$(utc_stamp "$t")" "$(utc_stamp $((t + 600)))"
  done >"$items"
  seed "$items"
  start_bus && start_eds || { fail "the session did not start"; return; }
  run_agent '{"action":"import","daysAhead":5}' TZ=Asia/Tokyo
  local eds_out=$out
  expect_eq "import: status" 0 "$rc"
  expect_eq "45 events: 40 listed" 40 "$(events_of "$eds_out" | wc -l)"
  expect_eq "45 events: the latest five left out, the others earliest first" \
    "$(for ((i = 44; i >= 5; i--)); do printf 'item-%02d\n' "$i"; done)" \
    "$(events_of "$eds_out" | field id)"
  run_agent '{"action":"import","daysAhead":5}' TZ=Asia/Tokyo CALENDAR_AGENT_STORE=vdir
  expect_eq "45 events: as the vdir store" "$out" "$eds_out"
}

# Objects of repeating events that EDS does not match in the window: an occurrence moved far
# out of it (its original time is not listed), and the master, weeks back, of an event
# without a rule whose override lies in the window (read with its master, as the vdir store
# reads it).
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
    printf 'BEGIN:VEVENT\r\nUID:lone\r\nDTSTAMP:20200101T000000Z\r\nRECURRENCE-ID:%s\r\n' "$(utc_stamp "$lone")"
    printf 'DTSTART:%s\r\nDTEND:%s\r\nEND:VEVENT\r\n' "$(utc_stamp $((tomorrow + 3 * 3600)))" \
      "$(utc_stamp $((tomorrow + 3 * 3600 + 1800)))"
  } >"$items"
  seed "$items"
  start_bus && start_eds || { fail "the session did not start"; return; }
  run_agent '{"action":"import","daysAhead":3}' TZ=UTC
  local eds_out=$out
  expect_eq "import: status" 0 "$rc"
  local listed
  listed=$(events_of "$eds_out" | while read -r e; do
    echo "$(field startMs <<<"$e" | sed 's/000\.0$//') $(field id <<<"$e") $(field title <<<"$e")"
  done)
  if grep -q "^$tomorrow moved-away" <<<"$listed"; then
    fail "the occurrence moved away is listed at its old time"
  fi
  run_agent '{"action":"import","daysAhead":3}' TZ=UTC CALENDAR_AGENT_STORE=vdir
  expect_eq "as the vdir store" "$out" "$eds_out"
}

# An export lands in EDS's default calendar, in the local zone with its definition; the
# variable forces the vdir store even where EDS is there; a program without its module
# fails with the reason rather than use the vdir store.
scenario_export() {
  new_home "$work/home"
  start_bus && start_eds || { fail "the session did not start"; return; }
  system_calendar=$XDG_DATA_HOME/evolution/calendar/system/calendar.ics
  # Monday 2030-01-07 10:30 in Berlin (09:30 UTC).
  run_agent '{"action":"export","title":"Review, plan; done","startDateMs":1894008600000,"recurrence":"weekly","weeklyDays":[1,3]}' TZ=Europe/Berlin
  expect_eq "export: response" '{"ok":true}' "$out"
  expect_eq "export: status" 0 "$rc"
  if wait_for_text_in "$system_calendar" 'Review\, plan\; done'; then
    local written
    written=$(tr -d '\r' <"$system_calendar")
    expect_match "export: start in the local zone" '^DTSTART;TZID=Europe/Berlin:20300107T103000$' "$written"
    expect_match "export: 15 minutes" '^DTEND;TZID=Europe/Berlin:20300107T104500$' "$written"
    expect_match "export: the rule" '^RRULE:FREQ=WEEKLY;BYDAY=MO,WE$' "$written"
    expect_match "export: the zone's definition" '^TZID:Europe/Berlin$' "$written"
  else
    fail "export: the event did not reach the system calendar"
  fi
  expect_eq "export: nothing in the vdir store" "" "$(ls "$XDG_DATA_HOME/calendars" 2>/dev/null)"
  # A local zone without a name (a POSIX rule) is written in UTC, as the vdir store does.
  run_agent '{"action":"export","title":"Rule zone","startDateMs":1894008600000}' TZ=XYZ-3
  expect_eq "export, unnamed zone: response" '{"ok":true}' "$out"
  if wait_for_text_in "$system_calendar" 'SUMMARY:Rule zone'; then
    expect_match "export, unnamed zone: in UTC" '^DTSTART:20300107T093000Z$' "$(tr -d '\r' <"$system_calendar")"
  else
    fail "export, unnamed zone: the event did not reach the system calendar"
  fi

  # Without DBUS_SESSION_BUS_ADDRESS the bus is found where GLib looks for it.
  run_agent '{"action":"import","daysAhead":5000}' -u DBUS_SESSION_BUS_ADDRESS TZ=Europe/Berlin
  expect_match "bus in XDG_RUNTIME_DIR: EDS chosen" '"title":"Review, plan; done"' "$out"

  local before
  before=$(eds_event_count)
  run_agent '{"action":"export","title":"Local","startDateMs":1894008600000}' TZ=Europe/Berlin \
    CALENDAR_AGENT_STORE=vdir
  expect_eq "forced vdir: response" '{"ok":true}' "$out"
  expect_eq "forced vdir: one item in the vdir store" 1 \
    "$(find "$XDG_DATA_HOME/calendars" -name '*.ics' | wc -l)"
  sleep 0.5
  expect_eq "forced vdir: EDS untouched" "$before" "$(eds_event_count)"

  # A program whose module cannot load, on a bus with EDS: an error that says why, never
  # the vdir store in EDS's place; the variable still forces the vdir store.
  mkdir -p "$work/alone"
  cp "$agent" "$work/alone/calendar-agent"
  local saved_agent=$agent vdir_items
  agent=$work/alone/calendar-agent
  vdir_items=$(find "$XDG_DATA_HOME/calendars" -name '*.ics' | wc -l)
  run_agent '{"action":"import","daysAhead":5000}' TZ=Europe/Berlin
  expect_match "without the module: the import fails with the reason" \
    '^\{"ok":false,"events":\[\],"error":"The calendar service \(Evolution Data Server\) is not available: the agent.s module for Evolution Data Server could not be loaded \(.*calendar-agent-eds\.so.*CALENDAR_AGENT_STORE=vdir"\}$' "$out"
  expect_eq "without the module: import status" 0 "$rc"
  run_agent '{"action":"export","title":"Lost","startDateMs":1894008600000}' TZ=Europe/Berlin
  expect_match "without the module: the export fails with the reason" \
    '^\{"ok":false,"error":"Could not save the event: the calendar service is not available: the agent.s module for Evolution Data Server could not be loaded \(' "$out"
  expect_eq "without the module: nothing saved in the vdir store" "$vdir_items" \
    "$(find "$XDG_DATA_HOME/calendars" -name '*.ics' | wc -l)"
  run_agent '{"action":"import","daysAhead":5000}' TZ=Europe/Berlin CALENDAR_AGENT_STORE=vdir
  expect_match "without the module, vdir forced: the vdir store" '^\{"ok":true,"events":\[\{"id":"[^"]*","title":"Local"' "$out"
  agent=$saved_agent
}

# A read-only default calendar refuses the export with a sentence; its events stay.
scenario_read_only() {
  new_home "$work/home"
  local file=$work/read-only.ics
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:kept\r\nSUMMARY:Kept\r\nDTSTAMP:20200101T000000Z\r\nDTSTART:%s\r\nDTEND:%s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    "$(utc_stamp $(($(date +%s) + 7200)))" "$(utc_stamp $(($(date +%s) + 9000)))" >"$file"
  cp "$file" "$work/read-only.orig"
  # The user's own definition of the built-in calendar replaces it: a file opened read-only.
  mkdir -p "$XDG_CONFIG_HOME/evolution/sources"
  cat >"$XDG_CONFIG_HOME/evolution/sources/system-calendar.source" <<EOF
[Data Source]
DisplayName=Personal
Enabled=true
Parent=local-stub

[Calendar]
BackendName=local

[Local Backend]
CustomFile=file://$file
Writable=false
EOF
  start_bus && start_eds || { fail "the session did not start"; return; }
  run_agent '{"action":"export","title":"Refused","startDateMs":1894008600000}' TZ=Europe/Berlin
  expect_eq "read-only: status" 0 "$rc"
  expect_match "read-only: the store's sentence" '^\{"ok":false,"error":"Could not save the event: the calendar \\"Personal\\" is read-only"\}$' "$out"
  sleep 0.5
  cmp -s "$file" "$work/read-only.orig" || fail "read-only: the calendar file changed"
  run_agent '{"action":"import","daysAhead":1}' TZ=Europe/Berlin
  expect_match "read-only: its events still listed" '"id":"kept","title":"Kept"' "$out"
}

# A registry whose calendars cannot be opened (no calendar factory): the import fails with
# the reason instead of listing nothing, the export names the calendar.
scenario_no_calendar_factory() {
  new_home "$work/home"
  start_bus || { fail "the bus did not start"; return; }
  start_process "$eds_libexec/evolution-source-registry" >"$session_home/registry.log" 2>&1
  wait_for_name org.gnome.evolution.dataserver.Sources5 || { fail "the registry did not start"; return; }
  run_agent '{"action":"import","daysAhead":3}' TZ=Europe/Berlin
  expect_eq "no factory: the import fails with the reason" \
    '{"ok":false,"events":[],"error":"The calendar service (Evolution Data Server) is not available: none of its calendars could be opened. To use the agent'"'"'s local calendar store instead, set CALENDAR_AGENT_STORE=vdir"}' "$out"
  expect_eq "no factory: import status" 0 "$rc"
  run_agent '{"action":"export","title":"X","startDateMs":1894008600000}' TZ=Europe/Berlin
  expect_eq "no factory: the export names the calendar" \
    '{"ok":false,"error":"Could not save the event: the calendar \"Personal\" could not be opened"}' "$out"
  expect_eq "no factory: nothing in the vdir store" "" "$(ls "$XDG_DATA_HOME/calendars" 2>/dev/null)"
}

# A calendar factory that takes the call and never answers: the import fails and names the
# time limit, rather than list the events of the calendars that did open.
scenario_silent_calendar_factory() {
  new_home "$work/home"
  start_bus || { fail "the bus did not start"; return; }
  start_process "$eds_libexec/evolution-source-registry" >"$session_home/registry.log" 2>&1
  wait_for_name org.gnome.evolution.dataserver.Sources5 || { fail "the registry did not start"; return; }
  start_process "$silent_owner" org.gnome.evolution.dataserver.Calendar8 >"$work/owner.out"
  wait_for_name org.gnome.evolution.dataserver.Calendar8 || { fail "the silent factory did not start"; return; }
  run_agent '{"action":"import","daysAhead":3}' TZ=Europe/Berlin
  expect_eq "silent factory: the import fails and names the limit" \
    '{"ok":false,"events":[],"error":"The calendar service (Evolution Data Server) did not open every calendar within 15 seconds"}' "$out"
  expect_eq "silent factory: import status" 0 "$rc"
}

# A session bus without EDS: the vdir store, at once; EDS forced: the store's error.
scenario_bus_without_eds() {
  new_home "$work/home"
  start_bus || { fail "the bus did not start"; return; }
  run_agent '{"action":"export","title":"Here","startDateMs":1894008600000}' TZ=Europe/Berlin
  expect_eq "no EDS: response" '{"ok":true}' "$out"
  expect_eq "no EDS: saved in the vdir store" 1 "$(find "$XDG_DATA_HOME/calendars" -name '*.ics' | wc -l)"
  ((took_ms < 2000)) || fail "no EDS: the choice took $took_ms ms"
  run_agent '{"action":"import","daysAhead":5000}' CALENDAR_AGENT_STORE=eds
  expect_match "no EDS, forced: the import fails with the reason" \
    '^\{"ok":false,"events":\[\],"error":"The calendar service \(Evolution Data Server\) is not available: ' "$out"
  run_agent '{"action":"export","title":"X","startDateMs":1894008600000}' CALENDAR_AGENT_STORE=eds
  expect_eq "no EDS, forced: status" 0 "$rc"
  expect_match "no EDS, forced: the store's error" '^\{"ok":false,"error":"Could not save the event: the calendar service is not available: ' "$out"
  # No bus at all.
  run_agent '{"action":"import","daysAhead":5000}' DBUS_SESSION_BUS_ADDRESS=
  expect_match "no bus: the vdir store" '"title":"Here"' "$out"
}

# A registry that owns its name but never answers, and one that can be started but never
# comes: once the time limit has passed, an error that names the cause, whether EDS was
# found or forced; nothing goes to the vdir store.
scenario_unanswering_eds() {
  new_home "$work/home"
  cat >"$work/hang" <<EOF
#!/bin/sh
echo \$\$ > "$work/hang.pid"
exec sleep 60
EOF
  chmod +x "$work/hang"
  printf '[D-BUS Service]\nName=org.gnome.evolution.dataserver.Sources5\nExec=%s\n' "$work/hang" \
    >"$session_home/services/sources.service"
  start_bus || { fail "the bus did not start"; return; }
  local kind store
  local reason='the source registry did not answer in time\. To use the agent.s local calendar store instead, set CALENDAR_AGENT_STORE=vdir'
  for kind in activatable owned; do
    if [ "$kind" == owned ]; then
      start_process "$silent_owner" org.gnome.evolution.dataserver.Sources5 >"$work/owner.out"
      for ((i = 0; i < 100; i++)); do
        grep -q ready "$work/owner.out" && break
        sleep 0.05
      done
    fi
    for store in "" eds; do
      run_agent '{"action":"export","title":"Lost","startDateMs":1894008600000}' TZ=Europe/Berlin \
        CALENDAR_AGENT_STORE=$store
      expect_match "$kind, silent, store [$store]: the export fails" \
        "^\\{\"ok\":false,\"error\":\"Could not save the event: the calendar service is not available: $reason\"\\}\$" "$out"
      ((took_ms < 6000)) || fail "$kind, silent, store [$store]: the agent took $took_ms ms"
      ((took_ms >= 2500)) || fail "$kind, silent, store [$store]: the agent gave up after $took_ms ms"
    done
    run_agent '{"action":"import","daysAhead":5}' TZ=Europe/Berlin
    expect_match "$kind, silent: the import fails" \
      "^\\{\"ok\":false,\"events\":\\[\\],\"error\":\"The calendar service \\(Evolution Data Server\\) is not available: $reason\"\\}\$" "$out"
  done
  expect_eq "silent: nothing in the vdir store" 0 \
    "$(find "$XDG_DATA_HOME/calendars" -name '*.ics' 2>/dev/null | wc -l)"
  [ -f "$work/hang.pid" ] && kill "$(cat "$work/hang.pid")" 2>/dev/null
}

# diagnose() of the host package with this agent: the local store on a bus without EDS,
# EDS with a registry but no calendar factory (on the bus, but broken), then EDS whole. The
# status request behind it writes nothing: no vdir calendar, the decision file untouched.
scenario_doctor() {
  new_home "$work/home"
  start_bus || { fail "the bus did not start"; return; }
  local package=$here/../../../node-package decision=$XDG_STATE_HOME/calendar-agent/calendar-access
  local before
  before=$(stat -c %Y.%s "$decision")
  calendar_of_diagnose() {
    node -e '
      require(process.argv[1]).diagnose({ calendarExecutable: process.argv[2], timeoutMs: 20000 })
        .then((report) => console.log(JSON.stringify(report.calendar)));' "$package" "$agent"
  }
  expect_eq "doctor, no EDS on the bus" \
    '{"usable":true,"backend":"vdir","access":"granted","accessFile":"'"$decision"'","problem":null,"fix":null}' "$(calendar_of_diagnose)"
  start_process "$eds_libexec/evolution-source-registry" >"$session_home/registry.log" 2>&1
  wait_for_name org.gnome.evolution.dataserver.Sources5 || { fail "the registry did not start"; return; }
  local broken
  broken=$(calendar_of_diagnose)
  expect_match "doctor, no calendar factory: not usable" '^\{"usable":false,"backend":"eds","access":"granted",' "$broken"
  expect_match "doctor, no calendar factory: the reason" \
    '"problem":"The calendar service \(Evolution Data Server\) is not available: none of its calendars could be opened\."' "$broken"
  expect_match "doctor, no calendar factory: the way out" '"fix":"[^"]*CALENDAR_AGENT_STORE=vdir' "$broken"
  start_process "$eds_libexec/evolution-calendar-factory" --keep-running >"$session_home/factory.log" 2>&1
  wait_for_name org.gnome.evolution.dataserver.Calendar8 || { fail "the factory did not start"; return; }
  expect_eq "doctor, EDS" \
    '{"usable":true,"backend":"eds","access":"granted","accessFile":"'"$decision"'","problem":null,"fix":null}' "$(calendar_of_diagnose)"
  expect_eq "doctor: no vdir calendar made" "" "$(ls "$XDG_DATA_HOME/calendars" 2>/dev/null)"
  expect_eq "doctor: the decision file untouched" "$before" "$(stat -c %Y.%s "$decision")"
}

case "$scenario" in
  recurrence-and-zones) scenario_recurrence_and_zones ;;
  edited-occurrences) scenario_edited_occurrences ;;
  cap) scenario_cap ;;
  moved-away) scenario_moved_away ;;
  export) scenario_export ;;
  read-only) scenario_read_only ;;
  no-calendar-factory) scenario_no_calendar_factory ;;
  silent-calendar-factory) scenario_silent_calendar_factory ;;
  bus-without-eds) scenario_bus_without_eds ;;
  unanswering-eds) scenario_unanswering_eds ;;
  doctor) scenario_doctor ;;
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
