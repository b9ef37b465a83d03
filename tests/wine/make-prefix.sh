#!/bin/sh
# Creates a fresh Wine prefix for the tests, so that nothing depends on a machine's own Wine.
set -e
prefix="$1"
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME="$(dirname "$prefix")"
wineboot --init >/dev/null 2>&1
wineserver --wait
test -d "$prefix/dosdevices"
echo "Wine prefix ready: $prefix"
