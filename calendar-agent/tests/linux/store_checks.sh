# The checks that the store process tests share: sourced by eds_process_test.sh and
# akonadi_process_test.sh, which set agent and work first and count failures.
# shellcheck shell=bash

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() {  # name expected actual
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}
expect_match() {  # name pattern text
  grep -qE -- "$2" <<<"$3" || fail "$1: [$2] not in [$3]"
}

run_agent() {  # request-json [env assignments...]: sets out, rc, took_ms
  local request=$1
  shift
  local started ended
  started=$(date +%s%N)
  out=$(env "$@" "$agent" <<<"$request" 2>"$work/stderr")
  rc=$?
  ended=$(date +%s%N)
  took_ms=$(((ended - started) / 1000000))
  # Whichever store it chooses, the agent says nothing beside its response.
  [ -s "$work/stderr" ] && fail "$request: standard error: $(head -c 500 "$work/stderr")"
}

events_of() { grep -o '{"id":[^{}]*}' <<<"$1"; }  # one event per line
field() { sed -E "s/.*\"$1\":(\"[^\"]*\"|[^,}]*).*/\\1/" | tr -d '"'; }
utc_stamp() { date -u -d "@$1" +%Y%m%dT%H%M%SZ; }
