#!/usr/bin/env bash
# Starts or stops the X server the editor tests draw on: an Xvfb on a free
# display, 2560 x 1440, without resets between clients. The display's name
# goes into the state file that the test programs read.
#   xvfb_fixture.sh start <state file>
#   xvfb_fixture.sh stop <state file>
set -euo pipefail
action="$1"
state="$2"

case "$action" in
  start)
    rm -f "$state" "$state.pid" "$state.num"
    Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp -noreset \
      3>"$state.num" </dev/null >/dev/null 2>&1 &
    echo $! >"$state.pid"
    for _ in $(seq 1 100); do
      if [ -s "$state.num" ]; then
        echo ":$(tr -d '[:space:]' <"$state.num")" >"$state"
        exit 0
      fi
      sleep 0.1
    done
    echo "Xvfb did not start" >&2
    exit 1
    ;;
  stop)
    if [ -f "$state.pid" ]; then
      kill "$(cat "$state.pid")" 2>/dev/null || true
    fi
    rm -f "$state" "$state.pid" "$state.num"
    ;;
  *)
    echo "usage: $0 start|stop <state file>" >&2
    exit 2
    ;;
esac
