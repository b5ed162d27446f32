#!/usr/bin/env bash
# Starts or stops the X server the editor and host tests draw on: an Xvfb on
# a free display, 2560 x 1440, without resets between clients. The display's name
# goes into the state file that the test programs read.
#   xvfb_fixture.sh start <state file>
#   xvfb_fixture.sh stop <state file>
set -euo pipefail
action="$1"
state="$2"

case "$action" in
  start)
    rm -f "$state" "$state.pid"
    # Displays from :90 up, so that programs which fall back to :0 when
    # DISPLAY is unset never meet this server (which goes away after the tests).
    for n in $(seq 90 199); do
      if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
        continue
      fi
      Xvfb ":$n" -screen 0 2560x1440x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 &
      pid=$!
      for _ in $(seq 1 100); do
        if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null; then
          echo "$pid" >"$state.pid"
          echo ":$n" >"$state"
          exit 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill "$pid" 2>/dev/null || true
    done
    echo "Xvfb did not start" >&2
    exit 1
    ;;
  stop)
    if [ -f "$state.pid" ]; then
      kill "$(cat "$state.pid")" 2>/dev/null || true
    fi
    rm -f "$state" "$state.pid"
    ;;
  *)
    echo "usage: $0 start|stop <state file>" >&2
    exit 2
    ;;
esac
