#!/bin/sh
# The wine prefix that the Windows build's tests run in: build/wineprefix.
#   start  makes the prefix on first use and starts its wineserver, kept
#          running (wineserver -p) so that each program starts at once;
#   stop   ends that wineserver (and with it every program left in the prefix).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
WINEPREFIX=$root/build/wineprefix
WINEDEBUG=-all
# No Mono or Gecko for the prefix: console programs need neither.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    # A server left from an earlier run of the prefix goes first, so that
    # the one started here is the persistent one.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wineserver -p
    # Made on first use; then the prefix's services started once, before
    # the tests start programs side by side.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i
    else
      wineboot
    fi
    # Drive D: for the console tests, made before any test runs.
    mkdir -p "$WINEPREFIX/drive_d"
    [ -L "$WINEPREFIX/dosdevices/d:" ] || ln -s ../drive_d "$WINEPREFIX/dosdevices/d:"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
