# A private KDE-like session for the Akonadi store's tests, sourced after eds_session.sh
# (whose new_home, start_bus, start_process and stop_session it uses): Akonadi's control
# process, its server on SQLite and the resources it starts are the test's own children, in
# one process group, with no agents started behind the test's back.
#
#   akonadi_config            the server's settings and the environment its processes need
#   start_akonadi             akonadi_control; waits for the server's names on the bus
#   akonadi_activatable       a service file by which the bus can start Akonadi itself

akonadi_config() {
  mkdir -p "$XDG_CONFIG_HOME/akonadi"
  # Debian 12's SQLite driver is Akonadi's own; later releases use Qt's stock one.
  local driver=${AKONADI_SQLITE_DRIVER:-QSQLITE3}
  printf '[%%General]\nDriver=%s\n' "$driver" >"$XDG_CONFIG_HOME/akonadi/akonadiserverrc"
  export QT_QPA_PLATFORM=offscreen AKONADI_DISABLE_AGENT_AUTOSTART=true XDG_CURRENT_DESKTOP=KDE
  unset AKONADI_INSTANCE
}

start_akonadi() {
  akonadi_config
  start_process akonadi_control >"$session_home/akonadi.log" 2>&1
  wait_for_name org.freedesktop.Akonadi.Control && wait_for_name org.freedesktop.Akonadi
}

akonadi_activatable() {
  akonadi_config
  cat >"$session_home/start-akonadi" <<EOF
#!/bin/sh
export HOME=$HOME XDG_CONFIG_HOME=$XDG_CONFIG_HOME XDG_DATA_HOME=$XDG_DATA_HOME
export XDG_CACHE_HOME=$XDG_CACHE_HOME XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR
export QT_QPA_PLATFORM=offscreen AKONADI_DISABLE_AGENT_AUTOSTART=true
exec akonadi_control >"$session_home/akonadi.log" 2>&1
EOF
  chmod +x "$session_home/start-akonadi"
  printf '[D-BUS Service]\nName=org.freedesktop.Akonadi.Control\nExec=%s\n' \
    "$session_home/start-akonadi" >"$session_home/services/akonadi.service"
}
