#!/bin/sh
# Runs one of the Windows build's test programs under wine: the CTest
# emulator of the mingw preset (the test discovery runs through it too).
#
# wine 8 now and then aborts in the host's dynamic loader as its own process
# ends ("Inconsistency detected by ld.so: dl-fini.c"), after the Windows
# program has run to its end: an end of wine's, not of the program. Such a
# run is made once more, at most twice; every other outcome, a failure
# included, is the program's and is passed on as it is.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
attempt=1
while :; do
  wine "$@" 2>"$errors"
  status=$?
  if [ "$status" -ne 0 ] && grep -q "Inconsistency detected by ld.so: dl-fini.c" "$errors" &&
     [ "$attempt" -lt 3 ]; then
    echo "wine_run_test.sh: wine aborted in ld.so at its exit; run again" >&2
    attempt=$((attempt + 1))
    continue
  fi
  cat "$errors" >&2
  exit "$status"
done
