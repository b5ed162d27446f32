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
    # A display that is taken (its lock or socket is there, or Xvfb exits at
    # once) is skipped. An Xvfb that keeps running but makes no socket within
    # its wait would do the same on every display: the search ends there, and
    # it ends in any case once a minute has gone by.
    socket_wait=20
    search_end=$((SECONDS + 60))
    for n in $(seq 90 199); do
      if [ "$SECONDS" -ge "$search_end" ]; then
        echo "Xvfb did not start: no free display found within 60 s (last tried :$((n - 1)))" >&2
        exit 1
      fi
      if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
        continue
      fi
      Xvfb ":$n" -screen 0 2560x1440x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 &
      pid=$!
      wait_end=$((SECONDS + socket_wait))
      while :; do
        if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null; then
          echo "$pid" >"$state.pid"
          echo ":$n" >"$state"
          exit 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        if [ "$SECONDS" -ge "$wait_end" ]; then
          kill "$pid" 2>/dev/null || true
          echo "Xvfb did not start: on :$n it ran for ${socket_wait} s without making its socket" \
            "/tmp/.X11-unix/X$n; not trying further displays" >&2
          exit 1
        fi
        sleep 0.1
      done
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
