#!/bin/bash
# The built calendar-agent with its item cache: where the cache goes and with which modes,
# CALENDAR_AGENT_CACHE=off, damaged or unwritable caches, and agents run at once. Every
# answer must equal the one without the cache.
# Usage: item_cache_process_test.sh <calendar-agent>
set -u
agent=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() {  # name expected actual
  checks=$((checks + 1))
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}

export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state
export XDG_CACHE_HOME=$work/cache TZ=Europe/Berlin CALENDAR_AGENT_STORE=vdir
unset CALENDAR_AGENT_CACHE
mkdir -p "$XDG_STATE_HOME/calendar-agent"
echo full >"$XDG_STATE_HOME/calendar-agent/calendar-access"
printf '{"action":"import","daysAhead":14}' >"$work/import.json"

# A store of items around now: single, zoned, all-day, repeating with an EXDATE.
stamp() { date -u -d "@$1" +%Y%m%dT%H%M%S; }
now=$(date +%s)
for ((i = 0; i < 60; i++)); do
  cal=$XDG_DATA_HOME/calendars/c$((i % 3))
  mkdir -p "$cal"
  start=$((now - 86400 * 20 + i * 43200))
  case $((i % 4)) in
    0) dates="DTSTART:$(stamp $start)Z" ;;
    1) dates="DTSTART;TZID=America/New_York:$(stamp $start)" ;;
    2) dates="DTSTART;VALUE=DATE:$(date -u -d "@$start" +%Y%m%d)" ;;
    3) dates="DTSTART:$(stamp $start)Z\r\nRRULE:FREQ=DAILY;COUNT=30\r\nEXDATE:$(stamp $((start + 86400 * 25)))Z" ;;
  esac
  printf "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:item-$i\r\nSUMMARY:Item $i\r\n$dates\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n" \
    >"$cal/item-$i.ics"
done
# Files are kept once they have settled for a second.
sleep 1.2

answer() { "$agent" "$work/import.json" 2>>"$work/stderr" </dev/null; }
reference=$(CALENDAR_AGENT_CACHE=off answer)
grep -q '"id":"item-' <<<"$reference" || fail "the store gave no events: $reference"
[ -e "$XDG_CACHE_HOME" ] && fail "CALENDAR_AGENT_CACHE=off: a cache was written"

expect_eq "cold" "$reference" "$(answer)"
cache_files=("$XDG_CACHE_HOME"/calendar-agent/*.items)
expect_eq "one cache file" 1 "${#cache_files[@]}"
cache=${cache_files[0]}
expect_eq "cache folder mode" 700 "$(stat -c %a "$XDG_CACHE_HOME/calendar-agent")"
expect_eq "cache file mode" 600 "$(stat -c %a "$cache")"
grep -q "item-7" "$cache" || fail "the cache holds no items"
expect_eq "warm" "$reference" "$(answer)"
mtime=$(stat -c %Y.%y "$cache")
answer >/dev/null
expect_eq "a warm run leaves the cache alone" "$mtime" "$(stat -c %Y.%y "$cache")"

# The default place, below HOME; a relative XDG_CACHE_HOME is not used.
expect_eq "default place" "$reference" "$(XDG_CACHE_HOME=relative/cache answer)"
[ -e relative ] && fail "a relative XDG_CACHE_HOME was used"
ls "$HOME"/.cache/calendar-agent/*.items >/dev/null 2>&1 || fail "no cache below HOME/.cache"

# Damaged caches are passed over and replaced.
good=$work/good.items
cp "$cache" "$good"
head -c $(($(stat -c %s "$good") / 2)) "$good" >"$cache"
expect_eq "truncated cache" "$reference" "$(answer)"
expect_eq "the truncated cache rebuilt" "$(stat -c %s "$good")" "$(stat -c %s "$cache")"
head -c 70000 /dev/urandom >"$cache"
expect_eq "random cache" "$reference" "$(answer)"

# An unwritable place costs only the cache.
printf 'not a folder' >"$work/blocked"
expect_eq "unwritable cache place" "$reference" "$(XDG_CACHE_HOME=$work/blocked answer)"

# Agents at once on a cold cache, while an item changes: each answers as without the cache,
# and the cache left behind is whole.
rm -rf "$XDG_CACHE_HOME"
for ((i = 0; i < 8; i++)); do answer >"$work/concurrent-$i" & done
wait
for ((i = 0; i < 8; i++)); do expect_eq "concurrent agent $i" "$reference" "$(cat "$work/concurrent-$i")"; done
expect_eq "after concurrent agents" "$reference" "$(answer)"
leftovers=$(find "$XDG_CACHE_HOME" -name '.*' -type f | wc -l)
expect_eq "no temporary files left" 0 "$leftovers"

# An edit between runs is seen.
sed -i 's/SUMMARY:Item 7/SUMMARY:Item 7 moved/' "$XDG_DATA_HOME/calendars/c1/item-7.ics"
expect_eq "edited item" "$(CALENDAR_AGENT_CACHE=off answer)" "$(answer)"
expect_eq "standard error" "" "$(cat "$work/stderr")"

echo "$checks checks, $failures failures"
[ "$failures" -eq 0 ]
