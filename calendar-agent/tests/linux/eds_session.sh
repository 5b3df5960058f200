# A private desktop session for the EDS store's tests, sourced by them: a dbus-daemon with an
# empty service folder (nothing is started behind the test's back), and Evolution Data
# Server's source registry and calendar factory as the test's own children, with a private
# HOME and XDG folders. Every process is ended by its id.
#
#   new_home <dir>        private HOME, XDG folders and access decision "full"
#   start_bus             dbus-daemon; sets DBUS_SESSION_BUS_ADDRESS
#   start_eds             registry and factory; waits for their names on the bus
#   start_process <cmd>…  any further child of the session, ended with it
#   stop_session          ends every child, newest first

eds_libexec=${EDS_LIBEXEC:-/usr/libexec}
session_pids=()

new_home() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/config" "$dir/data" "$dir/cache" "$dir/state/calendar-agent" "$dir/runtime" \
    "$dir/services"
  chmod 700 "$dir/runtime"
  echo full >"$dir/state/calendar-agent/calendar-access"
  export HOME=$dir XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache \
    XDG_STATE_HOME=$dir/state XDG_RUNTIME_DIR=$dir/runtime GSETTINGS_BACKEND=memory
  unset DISPLAY WAYLAND_DISPLAY CALENDAR_AGENT_STORE
  export DBUS_SESSION_BUS_ADDRESS=
  session_home=$dir
}

# Runs the command in a process group of its own, so that its children end with it.
start_process() {
  setsid "$@" &
  session_pids+=($!)
}

bus_has_name() {
  gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

wait_for_name() {  # name [seconds]
  local tries=$((${2:-20} * 20))
  for ((i = 0; i < tries; i++)); do
    bus_has_name "$1" && return 0
    sleep 0.05
  done
  echo "the bus name $1 did not appear" >&2
  return 1
}

start_bus() {
  local socket=$session_home/runtime/bus
  cat >"$session_home/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$socket</listen>
  <servicedir>$session_home/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  start_process dbus-daemon --config-file="$session_home/bus.conf" --nofork --nopidfile \
    --nosyslog 2>/dev/null
  for ((i = 0; i < 200; i++)); do
    [ -S "$socket" ] && break
    sleep 0.02
  done
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$socket
  wait_for_name org.freedesktop.DBus
}

start_eds() {
  start_process "$eds_libexec/evolution-source-registry" >"$session_home/registry.log" 2>&1
  wait_for_name org.gnome.evolution.dataserver.Sources5 || return 1
  start_process "$eds_libexec/evolution-calendar-factory" --keep-running \
    >"$session_home/factory.log" 2>&1
  wait_for_name org.gnome.evolution.dataserver.Calendar8
}

stop_session() {
  local i pid
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
    pid=${session_pids[i]}
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${session_pids[@]}"; do
    for ((i = 0; i < 100; i++)); do
      [[ $(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) == [^Z]* ]] || break
      sleep 0.05
    done
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  session_pids=()
  export DBUS_SESSION_BUS_ADDRESS=
}
