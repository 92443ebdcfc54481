#!/usr/bin/env bash
# Runs a Windows program under Wine on a virtual X display: Wine makes top-level windows only on
# a display. The prefix's wine server and its desktop process belong to whoever started them, so
# this waits for any server to end first, starts its own on the display, and ends it before the
# display goes (the suites without a display would otherwise find a desktop whose display is
# gone). CTest runs the suites that use it alone.
#
# usage: with_display.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
export WINEDEBUG=-all
wineserver -w
exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    wine "$@"
    status=$?
    wineserver -w
    exit $status
' _ "$@"
