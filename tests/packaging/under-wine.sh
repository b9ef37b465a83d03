#!/bin/sh
# Starts a Windows program under Wine in the Wine prefix the tests made, with drive d: mapped to
# the folder it is started in (where labequip.exe looks for d:/设备管理系统.txt).
#   under-wine.sh WINE_PREFIX PROGRAM.exe [ARG...]
# Wine names Unix files in the locale's encoding, so it runs under a UTF-8 locale.
prefix=$1
program=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
export HOME="$(dirname "$prefix")"
ln -sfn "$(pwd -P)" "$WINEPREFIX/dosdevices/d:"
exec wine "$program" "$@"
