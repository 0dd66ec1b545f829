# Sourced by the tests that run the real program on a virtual X server.

# require_tools WHAT TOOL...: ends the test as skipped (77) when a tool is missing.
require_tools() {
  local what=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$what skipped: $tool is not installed"
      exit 77
    fi
  done
}

# Sets `work` to a scratch folder removed on exit, holding the `data` and
# `config` folders the program is pointed at (XDG_DATA_HOME, XDG_CONFIG_HOME),
# so that its desktop registration and settings stay out of the user's own.
make_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/data" "$work/config"
}

# Without a session bus of the test's own, the program would start one through
# X's autolaunch, which outlives the program and holds the test's output open.
# A bus that is not there keeps it quiet, as on a machine without one.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/zoduduzo-test-bus"
fi
