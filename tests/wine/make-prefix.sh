#!/bin/sh
# Creates a fresh Wine prefix for the tests, so that nothing depends on a machine's own Wine.
set -e
prefix="$1"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME="$(dirname "$prefix")"
# A server left from an earlier run of the tests ends before its prefix is replaced.
if [ -d "$prefix" ]; then
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
fi
rm -rf "$prefix"
mkdir -p "$prefix"
wineboot --init >/dev/null 2>&1
wineserver --wait
test -d "$prefix/dosdevices"
# The server, and the services Wine starts with the first program, are started here with none of
# a test's pipes and outlive each program (for five minutes after the last): started by a test's
# program, they would hold its output pipe open after it ended, and the test would wait for them.
wineserver -p300 </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
echo "Wine prefix ready: $prefix"
